// Valid-value lists: shared storage between copies, fixed length, release by the last holder.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <thread>
#include <vector>

#include <kelvorane/KelvGenApi/AutoVector.h>

namespace {

using Kelvorane::GenApi::double_autovector_t;
using Kelvorane::GenApi::int64_autovector_t;

// The fixture holds nothing; it only lets gtest run each typed test once for the int64 list and
// once for the double list, so both must behave alike. Tests write through one list and read
// through another to show that they share storage.
template <class L>
class ValidValueList : public ::testing::Test {};
using ListTypes = ::testing::Types<int64_autovector_t, double_autovector_t>;
TYPED_TEST_SUITE(ValidValueList, ListTypes);

TYPED_TEST(ValidValueList, FreshListsAreEmptyOrZeroFilled) {
  EXPECT_EQ(TypeParam().size(), 0u);
  EXPECT_EQ(TypeParam(0).size(), 0u);
  TypeParam list(4);
  ASSERT_EQ(list.size(), 4u);
  for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i], 0);
}

TYPED_TEST(ValidValueList, CopiesShareElements) {
  TypeParam a(3);
  TypeParam b(a);
  b[1] = 7;
  EXPECT_EQ(a[1], 7);
  TypeParam c;
  c = a;
  c[2] = 9;
  EXPECT_EQ(b[2], 9);
  EXPECT_EQ(c.size(), 3u);
  const TypeParam& constant = c;
  EXPECT_EQ(constant[1], 7);
}

TYPED_TEST(ValidValueList, AssignmentKeepsOrReleasesStorage) {
  TypeParam a(3);
  a[0] = 1;
  a = a;  // self
  EXPECT_EQ(a[0], 1);
  TypeParam b(a);
  b = a;  // already shared
  a = b;
  EXPECT_EQ(b[0], 1);
  {
    TypeParam big(5);
    big[4] = 5;
    TypeParam sole(3);
    // sole was the last holder of its three elements, so this assignment must free them and join
    // the holders of big.
    sole = big;  // the 3-element storage goes (checked by the sanitizer build)
    EXPECT_EQ(sole.size(), 5u);
    EXPECT_EQ(sole[4], 5);
  }
  // Dropping every copy but one keeps the elements readable.
  std::unique_ptr<TypeParam> last;
  {
    TypeParam first(2);
    first[1] = 3;
    last.reset(new TypeParam(first));
  }
  EXPECT_EQ((*last)[1], 3);
}

TYPED_TEST(ValidValueList, ImpossibleCountRaisesBadAlloc) {
  // With 8-byte elements, 2^62 of them need 2^65 bytes, which wraps to 0 in 64 bits. An unchecked
  // multiplication would ask for almost nothing and succeed.
  EXPECT_THROW(TypeParam(size_t(1) << 62), std::bad_alloc);
  EXPECT_THROW(TypeParam(~size_t(0)), std::bad_alloc);
}

TEST(ValidValueListThreads, CopiesMadeAndDroppedOnManyThreads) {
  int64_autovector_t shared(8);
  shared[3] = 33;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 2000; ++i) {
        // Each pass adds and drops holders while seven other threads do the same. The elements are
        // only read here.
        int64_autovector_t copy(shared);
        int64_autovector_t other;
        other = copy;
        if (other[3] != 33) std::abort();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared[3], 33);
}

}  // namespace
