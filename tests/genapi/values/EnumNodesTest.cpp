// Enumeration entries, enumerations and typed enumeration references over the engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kelvorane/KelvGenApi/EnumNodeT.h>
#include "LogCapture.h"
#include "ValuesFixture.h"

namespace {

using namespace valuestest;

// Row 2 names an entry the enumeration lacks.
enum TestModeEnums { Mode_A, Mode_B, Mode_Missing };

// SetMode and Mode go straight to the eight bytes at 0x1030 behind the enumeration, bypassing the
// nodes. Tests can thus confirm that a write through a node reached the port, and can plant values
// that no entry has, such as 30.
class EnumNodes : public ::testing::Test {
 protected:
  void SetMode(int64_t value) { map.port.SetLe(0x1030, 8, value); }
  int64_t Mode() { return map.port.Le(0x1030, 8); }

  ValueMap map;
};

TEST_F(EnumNodes, EntriesAnswerFromTheirEngineEntry) {
  auto& mode = map.As<IEnumeration>("Mode");
  IEnumEntry* a = mode.GetEntryByName("A");
  ASSERT_NE(a, nullptr);
  // Looking an entry up through its enumeration or by node name has to give the same object, since
  // callers compare entry pointers.
  EXPECT_EQ(a, &map.As<IEnumEntry>("EnumEntry_Mode_A"));
  EXPECT_EQ(a->GetValue(), 10);
  EXPECT_EQ(std::string(a->GetSymbolic()), "A");
  // The numeric value is separate from the integer value: A has 1.5 beside 10, while B has 20.0
  // beside 20.
  EXPECT_EQ(a->GetNumericValue(), 1.5);
  EXPECT_FALSE(a->IsSelfClearing());
  IEnumEntry* b = mode.GetEntryByName("B");
  EXPECT_TRUE(b->IsSelfClearing());
  EXPECT_EQ(b->GetNumericValue(), 20.0);
  // This value does not fit in 32 bits, so truncation anywhere on the way would show.
  EXPECT_EQ(mode.GetEntryByName("Big")->GetValue(), -5000000000LL);

  EnumEntryNode member;
  member.SetReference(map["EnumEntry_Mode_A"]);
  EXPECT_EQ(member.GetValue(), 10);
  EXPECT_EQ(std::string(member.GetSymbolic()), "A");
  // Mode is an enumeration and not an entry, so this binding drops the earlier entry instead of
  // keeping it.
  member.SetReference(map["Mode"]);
  EXPECT_EQ(Catch([&] { member.GetNumericValue(); }).message, "Invalid handle of type EnumEntry.");
}

TEST_F(EnumNodes, ListsNamesAndEntries) {
  auto& mode = map.As<IEnumeration>("Mode");
  Kelvorane::GenICam::gcstring_vector names;
  names.push_back("x");
  names.push_back("y");
  mode.GetSymbolics(names);  // appends the available entries
  // Two names put in beforehand plus the three available entries make five. Hidden is not
  // available and is left out, although GetEntries below returns it.
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(std::string(names[1]), "y");
  EXPECT_EQ(std::string(names[2]), "A");
  EXPECT_EQ(std::string(names[4]), "Big");

  node_vector entries;
  for (int i = 0; i < 3; ++i) entries.push_back(nullptr);
  mode.GetEntries(entries);  // replaces, unavailable entries included
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], map["EnumEntry_Mode_A"]);
  EXPECT_EQ(entries[3], map["EnumEntry_Mode_Hidden"]);
}

TEST_F(EnumNodes, SetAndReadByNameAndValue) {
  auto& mode = map.As<IEnumeration>("Mode");
  (mode = "A") = "B";
  EXPECT_EQ(Mode(), 20);
  EXPECT_EQ(std::string(*mode), "B");
  mode.SetIntValue(10);
  EXPECT_EQ(mode.GetIntValue(), 10);
  EXPECT_EQ(mode.GetCurrentEntry(), mode.GetEntryByName("A"));
  EXPECT_EQ(mode.GetEntry(10), mode.GetEntryByName("A"));

  struct Failure {
    const char* what;
    std::function<void()> call;
    int code;
    const char* function;
  };
  // The code tells the cases apart: -2001 when nothing matches the name or integer being set,
  // -2006 when the entry exists but is unavailable, and -1006 when GetEntry finds no entry to
  // wrap.
  const std::vector<Failure> failures = {
      {"unknown name", [&] { mode = "Nope"; }, -2001, "operator="},
      {"unavailable entry", [&] { mode = "Hidden"; }, -2006, "operator="},
      {"no entry of the integer", [&] { mode.SetIntValue(999); }, -2001, "SetIntValue"},
      {"integer of an unavailable entry", [&] { mode.SetIntValue(40); }, -2006, "SetIntValue"},
      {"no entry of the value", [&] { mode.GetEntry(999); }, -1006, "GetEntry"},
  };
  for (const Failure& f : failures) {
    const Raised r = Catch(f.call);
    EXPECT_EQ(r.code, f.code) << f.what;
    EXPECT_EQ(r.function, f.function) << f.what;
  }
  EXPECT_EQ(mode.GetEntryByName("Nope"), nullptr);

  // A current value without an entry: no current entry, which the wrapper reports as it reports
  // GetEntry of such a value (a typed reference answers null, below).
  SetMode(30);
  // Reading the integer needs no entry, so 30 comes back even though the entry and name lookups
  // below fail.
  EXPECT_EQ(mode.GetIntValue(), 30);
  const Raised current = Catch([&] { mode.GetCurrentEntry(); });
  EXPECT_EQ(current.code, -1006);
  EXPECT_EQ(current.message, "Invalid handle of type EnumNode.");
  EXPECT_EQ(current.function, "GetCurrentEntry");
  const Raised name = Catch([&] { *mode; });  // translated like every other member
  // Any code from -2010 to -2001 is accepted here; the test fixes the translation and the reported
  // function, not the exact kind of error.
  EXPECT_LE(name.code, -2001);
  EXPECT_GE(name.code, -2010);
  EXPECT_EQ(name.function, "operator*");
}

TEST_F(EnumNodes, BindingResolvesTheEnumerationOnce) {
  EnumNode member;
  member.SetReference(map["Plain"]);
  // Plain still binds as a node, as its name shows, but has no enumeration. The two bindings are
  // held separately, and only the enumeration operations fail.
  EXPECT_EQ(Catch([&] { member.GetIntValue(); }).code, -1006);
  EXPECT_EQ(std::string(member.GetName()), "Plain");
  member.SetReference(map["Mode"]);
  SetMode(20);
  EXPECT_EQ(member.GetCurrentEntry(), map.As<IEnumeration>("Mode").GetEntryByName("B"));
  member.SetReference(nullptr);
  EXPECT_EQ(Catch([&] { member.SetIntValue(10); }).code, -1006);

  // A record without the enumeration interface is unbound for the enumeration operations.
  auto handle = std::make_shared<Node::NodeImpl>();
  // Only pNode is filled in. The engine node is an enumeration, yet the call below still fails,
  // because the enumeration pointer is resolved when a reference is bound and not looked up at
  // use.
  handle->pNode = map.engine->GetNode("Mode");
  EnumNode bare(handle);
  EXPECT_EQ(Catch([&] { bare.GetIntValue(); }).message, "Invalid handle of type EnumNode.");
}

TEST_F(EnumNodes, TypedReferenceTranslatesRowsAndIntegerValues) {
  CEnumerationTRef<TestModeEnums> ref;
  // Order matters: binding comes first, then the table size, then the rows, because a row looks up
  // its entry at the moment it is set.
  ref.SetReference(map["Mode"]);
  ref.SetNumEnums(3);
  ref.SetEnumReference(Mode_A, "A");
  ref.SetEnumReference(Mode_B, "B");
  ref.SetEnumReference(Mode_Missing, "Missing");

  // Mode_B is 1, row 1 leads to entry B, and that entry's integer 20 is what reaches the port.
  // GetValue goes the other way, from 20 back to row 1.
  ref.SetValue(Mode_B);
  EXPECT_EQ(Mode(), 20);
  ref = Mode_A;
  EXPECT_EQ(Mode(), 10);
  EXPECT_EQ(ref.GetValue(), Mode_A);
  SetMode(20);
  EXPECT_EQ(ref(), Mode_B);
  EXPECT_EQ(ref.GetEntry(Mode_B), map.As<IEnumeration>("Mode").GetEntryByName("B"));
  EXPECT_EQ(ref.GetCurrentEntry(), ref.GetEntry(Mode_B));
  EXPECT_EQ(ref.GetEntry(int64_t{999}), nullptr);  // no report, unlike EnumNode
  ref = gcstring("A");
  EXPECT_EQ(Mode(), 10);

  struct Failure {
    const char* what;
    std::function<void()> call;
    const char* description;
    const char* function;
  };
  // Several of these calls change the register as they run. The last one leaves 30 there, which
  // the GetCurrentEntry check after the loop depends on, so it has to stay last.
  const std::vector<Failure> failures = {
      {"row without entry", [&] { ref.SetValue(Mode_Missing); }, "EnumEntry 2 not present", "SetValue"},
      {"operator= row without entry", [&] { ref = Mode_Missing; }, "EnumEntry 2 not present", "operator="},
      {"below the table", [&] { ref.SetValue(static_cast<TestModeEnums>(-1)); }, "EnumEntry -1 not present",
       "SetValue"},
      {"beyond the table", [&] { ref.SetValue(static_cast<TestModeEnums>(3)); }, "EnumEntry 3 not present", "SetValue"},
      {"value in no row", [&] { SetMode(-5000000000LL), ref.GetValue(); }, "Unknown IntValue -5000000000", "GetValue"},
      {"operator() value in no row", [&] { SetMode(30), ref(); }, "Unknown IntValue 30", "operator()"},
  };
  for (const Failure& f : failures) {
    ClearErrorLog();
    const Raised r = Catch(f.call);
    EXPECT_EQ(r.code, -2006) << f.what;
    EXPECT_EQ(r.message, std::string("GenICam::AccessException= ") + f.description) << f.what;
    EXPECT_EQ(r.function, f.function) << f.what;
    EXPECT_EQ(r.file, "GenApi/EnumNodeT") << f.what;
    EXPECT_EQ(ErrorLog().size(), 1u) << f.what;
  }
  EXPECT_EQ(ref.GetEntry(Mode_Missing), nullptr);
  EXPECT_EQ(ref.GetEntry(static_cast<TestModeEnums>(-1)), nullptr);
  EXPECT_EQ(ref.GetEntry(static_cast<TestModeEnums>(3)), nullptr);
  EXPECT_EQ(ref.GetCurrentEntry(), nullptr);  // 30 has no entry
  ref.SetEnumReference(-1, "A");              // outside the table: nothing happens
  ref.SetEnumReference(3, "A");

  // Two rows naming entries of one integer value: the lower row wins.
  ref.SetEnumReference(Mode_Missing, "A");
  // Rows 0 and 2 now both stand for 10, and reading 10 gives row 0.
  SetMode(10);
  EXPECT_EQ(ref.GetValue(), Mode_A);
  // Row 0 moves to B and its 20, which leaves row 2 as the only match for 10.
  ref.SetEnumReference(Mode_A, "B");
  EXPECT_EQ(ref.GetValue(), Mode_Missing);
}

TEST_F(EnumNodes, TypedReferenceTableAndBindingLifecycle) {
  CEnumerationTRef<int> ref;
  ref.SetNumEnums(3);
  ref.SetEnumReference(0, "A");  // unbound: the row stays empty
  for (auto call : std::vector<std::function<void()>>{[&] { ref.GetValue(); }, [&] { ref.SetValue(0); },
                                                      [&] { ref.GetEntry(0); }, [&] { ref = gcstring("A"); }}) {
    const Raised r = Catch(call);
    EXPECT_EQ(r.code, -2006);
    EXPECT_EQ(r.message, "GenICam::AccessException= Feature not present (reference not valid)");
  }

  ref.SetReference(map["Mode"]);
  // Binding does not go back and resolve rows that were set while unbound, so row 0 is still empty
  // until it is set again.
  EXPECT_EQ(Catch([&] { ref.SetValue(0); }).message, "GenICam::AccessException= EnumEntry 0 not present");
  ref.SetEnumReference(0, "A");
  ref.SetEnumReference(1, "B");
  ref.SetValue(1);
  EXPECT_EQ(Mode(), 20);

  // Rebinding keeps the rows; another kind or null leaves it unbound with the rows kept.
  ref.SetReference(map["Gain"]);
  // The typed GetValue reports an access error, while GetIntValue on the same unbound reference
  // reports an invalid handle. Callers have to expect both.
  EXPECT_EQ(Catch([&] { ref.GetValue(); }).code, -2006);
  EXPECT_EQ(Catch([&] { ref.GetIntValue(); }).message, "Invalid handle of type EnumNode.");
  ref.SetReference(nullptr);
  ref.SetReference(map["Mode"]);
  // No row was set since the two rebindings, so writing 10 shows that row 0 still leads to entry
  // A.
  ref.SetValue(0);
  EXPECT_EQ(Mode(), 10);

  // Every SetNumEnums empties the rows; growing adds empty ones; a negative count gives none.
  ref.SetNumEnums(2);
  EXPECT_EQ(Catch([&] { ref.SetValue(0); }).message, "GenICam::AccessException= EnumEntry 0 not present");
  ref.SetEnumReference(0, "A");
  ref.SetNumEnums(-4);
  ref.SetEnumReference(0, "A");
  EXPECT_EQ(Catch([&] { ref.SetValue(0); }).message, "GenICam::AccessException= EnumEntry 0 not present");
  // The register still holds 10 from the earlier SetValue(0), but with no rows left nothing can
  // translate it.
  EXPECT_EQ(Catch([&] { ref.GetValue(); }).message, "GenICam::AccessException= Unknown IntValue 10");
}

TEST_F(EnumNodes, TypedReferenceFromAHandleHasNoNodeMap) {
  // Built around a handle, the reference has the engine's enumeration but no node map. Translating
  // values works, as 20 gives row 1, but anything that must return an entry object answers null.
  CEnumerationTRef<int> ref(map.handles.at("Mode"));
  ref.SetNumEnums(2);
  ref.SetEnumReference(0, "A");
  ref.SetEnumReference(1, "B");
  SetMode(20);
  EXPECT_EQ(ref.GetValue(), 1);
  EXPECT_EQ(ref.GetIntValue(), 20);  // the enumeration operations use the handle's enumeration
  EXPECT_EQ(ref.GetEntry(1), nullptr);
  EXPECT_EQ(ref.GetCurrentEntry(), nullptr);
  EXPECT_EQ(ref.GetEntryByName("A"), nullptr);
  EXPECT_EQ(ref.GetNodeMap(), nullptr);
  ref.SetReference(map["Mode"]);  // not the node map's own wrapper: binding is allowed
  // Binding through the node supplies the node map, so the same row now finds its entry object.
  EXPECT_EQ(ref.GetEntry(1), map.As<IEnumeration>("Mode").GetEntryByName("B"));

  // Rebinding never re-points the node map's record that the reference was made around.
  ref.SetReference(map["Gain"]);
  // Gain is not an enumeration, so the reference itself becomes unbound. The checks after this
  // show that the map's own record still points at the engine's Mode and still reads 20, as other
  // users of that record need.
  EXPECT_EQ(Catch([&] { ref.GetIntValue(); }).code, -1006);
  EXPECT_EQ(map.handles.at("Mode")->pEnumeration, dynamic_cast<gcengine::IEnumeration*>(map.engine->GetNode("Mode")));
  EXPECT_EQ(map.As<IEnumeration>("Mode").GetIntValue(), 20);
}

}  // namespace
