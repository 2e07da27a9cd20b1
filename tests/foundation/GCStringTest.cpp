/*
 * Pins down where gcstring behaves like std::string and where it differs. Null texts are accepted,
 * and some operations cut a text at an embedded zero byte while others keep its whole length.
 * Standard exceptions for bad positions and lengths pass through, whereas a failed allocation is
 * raised as the library's own error.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include <kelvorane/KelvGenApi/GCString.h>
#include "TestSupport.h"

using Kelvorane::GenICam::gcstring;
using namespace Kelvorane;

namespace {

// The explicit length keeps all three bytes; read as a C string the text would end after "a".
const gcstring kANulB("a\0b", 3);

TEST(GCString, NullTextsAreEmpty) {
  const char* null = nullptr;
  EXPECT_TRUE(gcstring(null).empty());
  EXPECT_TRUE(gcstring(null, 5).empty());
  EXPECT_TRUE(gcstring() == null);
  EXPECT_FALSE(gcstring("x") == null);
  gcstring s("ab");
  s += null;
  EXPECT_EQ(s, "ab");
  s.assign(null);
  EXPECT_TRUE(s.empty());
  s.assign(null, 4);
  EXPECT_TRUE(s.empty());
  // Null is not treated as an empty text here: an empty one is found at 0, as tested further down.
  EXPECT_EQ(gcstring("abc").find(null), gcstring::_npos());
  EXPECT_EQ(gcstring(null) + "x", "x");
}

TEST(GCString, EmbeddedZeroBytes) {
  EXPECT_EQ(kANulB.size(), 3u);
  EXPECT_EQ(gcstring(kANulB).size(), 1u);  // the copy constructor stops at the zero byte
  gcstring assigned;
  assigned.assign(kANulB);
  EXPECT_EQ(assigned.size(), 3u);
  gcstring appended("x");
  appended.append(kANulB);
  EXPECT_EQ(appended.size(), 4u);
  // Concatenation takes the part before the zero byte, "a", so with "c" two characters remain.
  EXPECT_EQ((kANulB + "c").size(), 2u);
  EXPECT_EQ(("c" + kANulB).size(), 2u);
  // Comparison uses both whole texts.
  EXPECT_TRUE(kANulB == kANulB);
  // At index 1 'b' is greater than the zero byte; "a" below is a shorter prefix and therefore
  // less.
  EXPECT_GT(gcstring("ab").compare(kANulB), 0);
  EXPECT_LT(gcstring("a").compare(kANulB), 0);
  EXPECT_FALSE(gcstring("a") == kANulB);
}

TEST(GCString, StandardSearchAndSubstringRules) {
  const gcstring s("hello");
  EXPECT_TRUE(s.substr(s.length()).empty());
  EXPECT_THROW(s.substr(s.length() + 1), std::out_of_range);
  EXPECT_EQ(s.substr(1, 100), "ello");
  EXPECT_EQ(s.find('l', 9), gcstring::_npos());
  EXPECT_EQ(gcstring().find(""), 0u);
  EXPECT_EQ(s.find(gcstring("lo")), 3u);
  // The count of 1 reduces the pattern to "l", first seen at index 2.
  EXPECT_EQ(s.find("lxx", 0, 1), 2u);
  EXPECT_EQ(s.find_first_of("ol"), 2u);
  EXPECT_EQ(s.find_first_not_of("he"), 2u);
  EXPECT_EQ(s.max_size(), 0x7fffffffffffffffull);
  EXPECT_EQ(gcstring::_npos(), ~size_t(0));
}

TEST(GCString, ResizeSwapAssignSelf) {
  gcstring a("ab");
  // The three added characters are zero bytes, so c_str() still reads as "ab".
  a.resize(5);
  EXPECT_EQ(a.size(), 5u);
  EXPECT_STREQ(a.c_str(), "ab");
  gcstring x("first"), y("second, a longer text than fits inline");
  x.swap(y);
  EXPECT_STREQ(x.c_str(), "second, a longer text than fits inline");
  EXPECT_STREQ(static_cast<const char*>(y), "first");
  x = x;
  EXPECT_EQ(x, "second, a longer text than fits inline");
  EXPECT_TRUE(gcstring("a") < gcstring("b"));
  EXPECT_TRUE(gcstring("b") > gcstring("a"));
  std::ostringstream out;
  out << gcstring("streamed");
  EXPECT_EQ(out.str(), "streamed");
}

TEST(GCString, AllocationFailuresBecomeBadAllocError) {
  auto e = kelvtest::ExpectRaise([] { GenICam::ThrowBadAlloc(); }, GENICAM_ERR_BAD_ALLOCATION, "ThrowBadAlloc");
  EXPECT_STREQ(e.GetErrorMessage(), "GenICam::BadAllocException= ");
  EXPECT_STREQ(e.GetFileName(), "GenApi/GCString");
  // A length error is not an allocation failure: it passes unchanged.
  gcstring s("x");
  // The count exceeds max_size(), so the length check fails before memory is requested.
  EXPECT_THROW(s.append(gcstring::_npos() - 1, 'y'), std::length_error);
}

}  // namespace
