// Allocation failures inside the string and string-vector types become the GenICam-style
// -2010 exception. The replaced global operator new of support/FailLargeAllocations.h fails every
// large request while armed; AddressSanitizer owns the allocator, so under it the suite is skipped.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <kelvorane/Exception.h>
#include <kelvorane/KelvGenApi/GCString.h>
#include <kelvorane/KelvGenApi/GCStringVector.h>
#include "TestSupport.h"
#include "support/FailLargeAllocations.h"

namespace {
// 4194304 serves both as the threshold handed to FailLargeAllocations and as the size each test
// asks for. Small allocations, such as those for messages and test bookkeeping, stay below it and
// succeed while armed.
constexpr size_t kLarge = size_t(1) << 22;
}  // namespace

using namespace Kelvorane;
using Kelvorane::GenICam::gcstring;
using Kelvorane::GenICam::gcstring_vector;

namespace {

class AllocationFailure : public ::testing::Test {
 protected:
  // Skipping in SetUp keeps the test bodies from running, so none of them needs its own check.
  void SetUp() override {
#ifdef KELV_NO_ALLOCATOR_REPLACEMENT
    GTEST_SKIP() << "allocator replaced by the sanitizer";
#endif
  }
};

// The failure mode stays armed until this function returns, so the checks on the caught exception
// run under it too. The unit is compared in full, without a file extension.
void ExpectBadAlloc(const std::function<void()>& body, const char* function, const char* unit) {
  const kvsupport::FailLargeAllocations armed(kLarge);
  auto e = kelvtest::ExpectRaise(body, GENICAM_ERR_BAD_ALLOCATION, function);
  EXPECT_EQ(std::string(e.GetErrorMessage()), "GenICam::BadAllocException= std::bad_alloc");
  EXPECT_STREQ(e.GetFileName(), unit);
}

TEST_F(AllocationFailure, StringMembers) {
  ExpectBadAlloc([] { gcstring s(kLarge, 'x'); }, "gcstring", "GenApi/GCString");
  gcstring s("abc");
  // Both failed calls must leave the string as it was; the single comparison with "abc" after them
  // covers append and assign together.
  ExpectBadAlloc([&] { s.append(kLarge, 'x'); }, "append", "GenApi/GCString");
  ExpectBadAlloc([&] { s.assign(kLarge, 'x'); }, "assign", "GenApi/GCString");
  EXPECT_EQ(s, "abc");
  ExpectBadAlloc([] { (void)gcstring::operator new(kLarge); }, "operator new", "GenApi/GCString");
}

TEST_F(AllocationFailure, StringVectorMembers) {
  gcstring_vector v;
  ExpectBadAlloc([&] { v.reserve(kLarge); }, "reserve", "GenApi/GCStringVector");
  // An element takes at least one byte, so kLarge elements reach the threshold.
  ExpectBadAlloc([&] { v.resize(kLarge, gcstring("x")); }, "resize", "GenApi/GCStringVector");
  EXPECT_TRUE(v.empty());
}

TEST_F(AllocationFailure, ExceptionAssignmentKeepsOldContent) {
  Exception target(1, "u", "f", "old", KELVORANE_ERR_IO);
  // Built before arming, because its own message needs more than kLarge bytes. Only the copy made
  // by the assignment then fails, and that surfaces as std::bad_alloc itself, not as the -2010
  // exception.
  const Exception source(2, "u", "f", std::string(kLarge, 'm').c_str(), KELVORANE_ERR_ABORT);
  {
    const kvsupport::FailLargeAllocations armed(kLarge);
    EXPECT_THROW(target = source, std::bad_alloc);
  }
  EXPECT_STREQ(target.GetErrorMessage(), "old");
  EXPECT_EQ(target.GetError(), KELVORANE_ERR_IO);
}

}  // namespace
