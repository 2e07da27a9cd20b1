// Integer, float, boolean, command, string and register wrappers over the engine and an in-memory
// device: flags passed on, ranges, valid values, texts, byte blocks and translated engine failures.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <kelvorane/KelvGenApi/EnumClasses.h>
#include "LogCapture.h"
#include "ValuesFixture.h"

namespace {

using namespace valuestest;

// Drives single wrappers through their value interfaces and checks the result in device memory, in
// the cache or in the reported error. Every test gets a fresh ValueMap, so written values and
// imposed limits do not reach the next test. Reads and writes through map.port bypass the engine,
// which is how a test tells a cached value from the device's own. Refused calls go through Catch,
// which hands back the code, message, file and function of the error for comparison.
class ValueNodes : public ::testing::Test {
 protected:
  ValueMap map;
};

TEST_F(ValueNodes, IntegerWritesVerifyAndReadsHonourTheCacheFlags) {
  auto& width = map.As<IInteger>("Width");
  EXPECT_EQ(&(width = 64), &width);
  EXPECT_EQ(map.port.Le(0x1000, 4), 64);

  // operator= verifies: 17 is off the increment and is not written.
  const Raised r = Catch([&] { width = 17; });
  // The range starts at 16 with an increment of 16, so 16 and 32 are valid and 17 is not.
  EXPECT_EQ(r.code, -2002);
  EXPECT_EQ(r.function, "operator=");
  EXPECT_EQ(r.message.rfind("GenICam::OutOfRangeException= ", 0), 0u) << r.message;
  EXPECT_EQ(map.port.Le(0x1000, 4), 64);
  // The same refusal names the member that was called, here SetValue and above operator=.
  EXPECT_EQ(Catch([&] { width.SetValue(17, true); }).function, "SetValue");
  // With verification off the increment is not checked and 17 reaches the device.
  width.SetValue(17, false);
  EXPECT_EQ(map.port.Le(0x1000, 4), 17);

  // WidthReg is cached as WriteThrough: this write puts 32 in the device and in the cache, so the
  // direct change to 48 stays unseen until a read ignores the cache. The flags of GetValue are
  // verify first, then ignore cache.
  width.SetValue(32);
  map.port.SetLe(0x1000, 4, 48);  // behind the cache's back
  EXPECT_EQ(width(), 32);
  EXPECT_EQ(*width, 32);
  EXPECT_EQ(width.GetValue(false, false), 32);
  EXPECT_EQ(width.GetValue(false, true), 48);
  map.port.SetLe(0x1000, 4, 80);
  // Verification alone is enough to fetch the device's 80, even though the cache is not told to be
  // ignored.
  EXPECT_EQ(width.GetValue(true, false), 80);

  // A read-only register refuses writes with either flag.
  auto& heightMax = map.As<IInteger>("HeightMaxReg");
  // Switching verification off skips range checks but not the access mode: HeightMaxReg is RO, so
  // the answer is -2006 both times.
  EXPECT_EQ(Catch([&] { heightMax.SetValue(1, false); }).code, -2006);
  EXPECT_EQ(Catch([&] { heightMax = 1; }).code, -2006);
}

TEST_F(ValueNodes, IntegerLimitsListsAndTexts) {
  auto& width = map.As<IInteger>("Width");
  EXPECT_EQ(width.GetMin(), 16);
  EXPECT_EQ(width.GetMax(), 4096);
  EXPECT_EQ(width.GetInc(), 16);
  EXPECT_EQ(width.GetIncMode(), fixedIncrement);
  EXPECT_EQ(std::string(width.GetUnit()), "px");
  EXPECT_EQ(std::string(ERepresentationClass::ToString(width.GetRepresentation())), "Linear");
  // Width has a fixed increment and no ValidValueSet, so its list is empty rather than an error.
  EXPECT_EQ(width.GetListOfValidValues().size(), 0u);
  width.ImposeMax(1024);
  EXPECT_EQ(width.GetMax(), 1024);
  // 2048 is a multiple of 16 and below the described maximum of 4096, so the imposed 1024 is what
  // refuses it.
  EXPECT_EQ(Catch([&] { width = 2048; }).code, -2002);
  width.ImposeMin(32);
  EXPECT_EQ(width.GetMin(), 32);

  auto& pow2 = map.As<IInteger>("Pow2");
  // A ValidValueSet in the description makes the increment mode a list. Representation and unit
  // are left out there, so the next lines check their defaults.
  EXPECT_EQ(pow2.GetIncMode(), listIncrement);
  EXPECT_EQ(std::string(ERepresentationClass::ToString(pow2.GetRepresentation())), "PureNumber");
  EXPECT_EQ(std::string(pow2.GetUnit()), "");
  pow2.ImposeMax(4);
  // A bounded list keeps the values within the current limits: of 1, 2, 4 and 8 the imposed
  // maximum of 4 drops the 8. Unbounded, the four values come back despite the limit.
  const int64_autovector_t bounded = pow2.GetListOfValidValues(true);
  ASSERT_EQ(bounded.size(), 3u);
  EXPECT_EQ(bounded[0], 1);
  EXPECT_EQ(bounded[1], 2);
  EXPECT_EQ(bounded[2], 4);
  EXPECT_EQ(pow2.GetListOfValidValues(false).size(), 4u);
}

TEST_F(ValueNodes, CastAliasesAreTheNodeMapsWrappers) {
  // Addresses are compared, not values: the alias has to be the very wrapper the map holds, not a
  // second one for the same node.
  EXPECT_EQ(map.As<IntegerNode>("IntWithFloatCast").GetFloatAlias(), &map.As<IFloat>("Gain"));
  // The alias exists but names an integer, so asking for it as a float gives null, the same as
  // having no alias at all.
  EXPECT_EQ(map.As<IntegerNode>("IntWithIntCast").GetFloatAlias(), nullptr);
  EXPECT_EQ(map.As<IntegerNode>("Plain").GetFloatAlias(), nullptr);
  auto& toInt = map.As<FloatNode>("FloatWithIntCast");
  EXPECT_EQ(toInt.GetIntAlias(), &map.As<IInteger>("Plain"));
  EXPECT_EQ(toInt.GetEnumAlias(), nullptr);
  EXPECT_EQ(map.As<FloatNode>("FloatWithEnumCast").GetEnumAlias(), &map.As<IEnumeration>("Mode"));
  EXPECT_EQ(map.As<FloatNode>("Gain").GetIntAlias(), nullptr);

  FloatNode unbound;
  const Raised r = Catch([&] { unbound.GetIntAlias(); });
  EXPECT_EQ(r.code, -1006);
  EXPECT_EQ(r.message, "Invalid handle of type Node.");
  IntegerNode member;
  // Gain is a float, so the integer half stays unbound while the node half takes it. Gain has no
  // cast alias, which makes the answer null and not the error of a fully unbound wrapper.
  member.SetReference(map["Gain"]);
  EXPECT_EQ(member.GetFloatAlias(), nullptr);  // the INode side answers while the integer side is unbound
}

TEST_F(ValueNodes, FloatValuesLimitsAndDisplay) {
  auto& gain = map.As<IFloat>("Gain");
  EXPECT_EQ(&(gain = 4.0), &gain);
  EXPECT_EQ(gain(), 4.0);
  EXPECT_EQ(*gain, 4.0);
  EXPECT_EQ(gain.GetValue(true, true), 4.0);
  const Raised r = Catch([&] { gain = 30.0; });
  EXPECT_EQ(r.code, -2002);
  EXPECT_EQ(r.function, "operator=");
  EXPECT_EQ(std::string(r.file), "GenApi/FloatNode");
  // Values that are no finite number are out of range whatever the limits.
  EXPECT_EQ(Catch([&] { gain = std::numeric_limits<double>::quiet_NaN(); }).code, -2002);
  EXPECT_EQ(Catch([&] { gain.SetValue(-std::numeric_limits<double>::infinity()); }).code, -2002);
  // None of the three refused writes changed the value.
  EXPECT_EQ(gain(), 4.0);
  // Unverified, 30.0 is stored although the maximum is 24.
  gain.SetValue(30.0, false);
  EXPECT_EQ(gain.GetValue(), 30.0);

  EXPECT_EQ(gain.GetMin(), 0.0);
  EXPECT_EQ(gain.GetMax(), 24.0);
  EXPECT_FALSE(gain.HasInc());
  // HasInc speaks of a fixed increment alone; the ValidValueSet still makes the mode a list. That
  // is why GetInc is refused at the end of this test.
  EXPECT_EQ(gain.GetIncMode(), listIncrement);
  EXPECT_EQ(std::string(gain.GetUnit()), "dB");
  EXPECT_EQ(gain.GetDisplayNotation(), fnFixed);
  EXPECT_EQ(gain.GetDisplayPrecision(), 2);
  EXPECT_EQ(std::string(ERepresentationClass::ToString(gain.GetRepresentation())), "PureNumber");
  const double_autovector_t values = gain.GetListOfValidValues(false);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], 1.5);
  EXPECT_EQ(values[1], 2.0);
  EXPECT_EQ(values[2], 4.0);
  gain.ImposeMax(3.0);
  EXPECT_EQ(gain.GetMax(), 3.0);
  // Of 1.5, 2.0 and 4.0 the imposed maximum of 3.0 leaves two.
  EXPECT_EQ(gain.GetListOfValidValues(true).size(), 2u);
  gain.ImposeMin(1.0);
  EXPECT_EQ(gain.GetMin(), 1.0);
  EXPECT_EQ(Catch([&] { gain.GetInc(); }).code, -2004);  // no increment
}

TEST_F(ValueNodes, BooleanAndCommand) {
  auto& enable = map.As<IBoolean>("Enable");
  enable = true;
  EXPECT_EQ(map.port.Le(0x1020, 4), 1);
  EXPECT_TRUE(enable());
  // Clears the register directly, so the next read must return false from the device and not the
  // true just written.
  map.port.SetLe(0x1020, 4, 0);
  EXPECT_FALSE(enable.GetValue(true, true));
  enable.SetValue(true, false);
  EXPECT_TRUE(enable.GetValue());

  auto& start = map.As<ICommand>("Start");
  start.Execute(true);
  EXPECT_EQ(map.port.Le(0x1024, 4), 1);
  // The register still holds the command value 1, which counts as not finished; it counts as done
  // once the device has changed it to 0.
  EXPECT_FALSE(start.IsDone(true));
  map.port.SetLe(0x1024, 4, 0);  // the device finishes
  EXPECT_TRUE(start.IsDone(false));
  start();
  // The register was 0 before operator(), so the 1 proves that the command was written again.
  EXPECT_EQ(map.port.Le(0x1024, 4), 1);

  // Engine failures are translated in every member, operator() included.
  auto& locked = map.As<ICommand>("LockedStart");
  // Emptied first so that the count after the loop covers these two calls: one log entry for each
  // refused call. LockedStart writes to the read-only HeightMaxReg, hence the access error.
  ClearErrorLog();
  for (const char* function : {"Execute", "operator()"}) {
    const Raised r = Catch([&] {
      if (std::string(function) == "Execute") {
        locked.Execute(true);
      } else {
        locked();
      }
    });
    EXPECT_EQ(r.code, -2006) << function;
    EXPECT_EQ(r.function, function);
    EXPECT_EQ(r.message.rfind("GenICam::AccessException= ", 0), 0u) << r.message;
  }
  EXPECT_EQ(ErrorLog().size(), 2u);
}

TEST_F(ValueNodes, StringTextsEndAtTheirFirstZeroByte) {
  auto& label = map.As<IString>("Label");
  EXPECT_EQ(std::string(label.GetValue()), "cam");
  // The length of 5 keeps the zero byte inside the argument. The stored text ends before it,
  // leaving "ab" with size 2.
  EXPECT_EQ(&(label = gcstring("ab\0cd", 5)), &label);
  EXPECT_EQ(std::string(label()), "ab");
  EXPECT_EQ(label.GetValue().size(), 2u);
  label.SetValue("", false);
  EXPECT_EQ(std::string(*label), "");
  label.SetValue("front", true);
  EXPECT_EQ(std::string(label.GetValue(true, true)), "front");

  auto& user = map.As<IString>("UserID");
  // The limit is the register's length of 16 bytes, so the 17 characters written below are
  // refused.
  EXPECT_EQ(user.GetMaxLength(), 16);
  user.SetValue("op", true);
  EXPECT_EQ(std::string(user.GetValue(false, true)), "op");
  const Raised r = Catch([&] { user.SetValue(gcstring(17, 'x')); });
  EXPECT_EQ(r.code, -2002);
  EXPECT_EQ(r.function, "SetValue");
}

TEST_F(ValueNodes, RegisterMovesBytesWithinTheRegisterOnly) {
  auto& lut = map.As<IRegister>("Lut");
  EXPECT_EQ(lut.GetLength(), 16);
  EXPECT_EQ(lut.GetAddress(), 0x1200);
  uint8_t in[16];
  for (int i = 0; i < 16; ++i) in[i] = static_cast<uint8_t>(0xA0 + i);
  lut.Set(in, 16, true);
  EXPECT_EQ(std::memcmp(map.port.At(0x1200, 16), in, 16), 0);
  const uint8_t four[4] = {1, 2, 3, 4};
  // Writes the first four bytes only. The read below must show 1 at index 0 and, from the earlier
  // block, 0xA4 at index 4.
  lut.Set(four, 4, false);
  uint8_t out[20];
  // The buffer is four bytes longer than the register and filled with 0xEE, so a read that runs
  // past 16 bytes would show at out[16].
  std::memset(out, 0xEE, sizeof out);
  lut.Get(out, 16, true, true);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[4], 0xA4);
  EXPECT_EQ(out[16], 0xEE);

  // Lengths beyond the register, negative lengths and a missing buffer are refused.
  struct Refusal {
    std::function<void()> call;
    int code;
    const char* function;
  };
  // The calls capture the buffers and lut by reference, so they must run while those locals live.
  const std::vector<Refusal> refusals = {
      {[&] { lut.Get(out, 17, false, false); }, -2002, "Get"},
      {[&] { lut.Set(in, 17, true); }, -2002, "Set"},
      {[&] { lut.Get(out, -1, false, false); }, -2002, "Get"},
      {[&] { lut.Get(nullptr, 4, false, false); }, -2001, "Get"},
      {[&] { lut.Set(nullptr, 4, false); }, -2001, "Set"},
  };
  for (const Refusal& refusal : refusals) {
    const Raised r = Catch(refusal.call);
    EXPECT_EQ(r.code, refusal.code) << refusal.function;
    EXPECT_EQ(r.function, refusal.function);
    EXPECT_EQ(r.file, "GenApi/RegisterNode");
  }
  EXPECT_EQ(out[16], 0xEE);
  // 0x1210 is the first byte behind the register (0x1200 + 16). It is still 0, so the refused
  // write of 17 bytes did not spill over.
  EXPECT_EQ(map.port.memory[0x1210], 0);
}

}  // namespace
