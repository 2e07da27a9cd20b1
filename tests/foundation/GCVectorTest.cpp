/*
 * Runs the same iterator, insertion and erasure tests on the string vector and both pointer
 * vectors, then checks what is particular to each kind. Value() makes the elements from small
 * integers, so one test body serves all three types. The kinds differ in failure: the string
 * vector raises the library's error where a pointer vector lets the standard exception through.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <kelvorane/KelvGenApi/GCStringVector.h>
#include <kelvorane/KelvGenApi/NodeVectors.h>
#include "TestSupport.h"

using Kelvorane::GenApi::INode;
using Kelvorane::GenApi::IValue;
using Kelvorane::GenApi::node_vector;
using Kelvorane::GenApi::value_vector;
using Kelvorane::GenICam::gcstring;
using Kelvorane::GenICam::gcstring_vector;
using namespace Kelvorane;

namespace {

// Makes an address that is compared but must not be dereferenced; Node(3) is address 48.
INode* Node(uintptr_t n) { return reinterpret_cast<INode*>(n * 16); }

template <typename V>
class VectorOf : public ::testing::Test {};
using VectorTypes = ::testing::Types<gcstring_vector, node_vector, value_vector>;
TYPED_TEST_SUITE(VectorOf, VectorTypes);

template <typename V>
typename std::remove_reference_t<decltype(std::declval<V>()[0])> Value(int n) {
  using T = std::remove_reference_t<decltype(std::declval<V>()[0])>;
  // The branch has to be chosen at compile time, since an integer can't be reinterpret_cast to a
  // gcstring. For pointer vectors Value(0) is null.
  if constexpr (std::is_same_v<T, gcstring>) {
    return gcstring(std::to_string(n).c_str());
  } else {
    return reinterpret_cast<T>(static_cast<uintptr_t>(n) * 16);
  }
}

TYPED_TEST(VectorOf, EmptyVectorHasNullIterators) {
  TypeParam v;
  EXPECT_EQ(v.begin(), v.end());
  EXPECT_EQ(v.begin(), typename TypeParam::iterator(nullptr));
  auto it = v.insert(v.end(), Value<TypeParam>(1));
  EXPECT_EQ(it, v.begin());
  EXPECT_EQ(*it, Value<TypeParam>(1));
  // Erasing the last element brings the null iterators back, even though the vector has held
  // storage.
  it = v.erase(v.begin());
  EXPECT_EQ(it, v.end());
  EXPECT_EQ(v.end(), typename TypeParam::iterator(nullptr));
}

TYPED_TEST(VectorOf, InsertEraseAndArithmetic) {
  TypeParam v;
  for (int i = 0; i < 4; ++i) v.push_back(Value<TypeParam>(i));
  v.reserve(v.size());  // full storage: the next insert reallocates
  // The returned iterator must point into the new storage. The elements go from 0 1 2 3 to 0 1 9 2
  // 3, and the erase below leaves 0 1 9 2.
  auto it = v.insert(v.begin() + 2, Value<TypeParam>(9));
  EXPECT_EQ(*it, Value<TypeParam>(9));
  EXPECT_EQ(it - v.begin(), 2);
  EXPECT_EQ(v.size(), 5u);
  auto afterLast = v.erase(v.end() - 1);
  EXPECT_EQ(afterLast, v.end());
  EXPECT_EQ(2L + v.begin(), v.begin() + 2);
  const auto c = v.begin();
  EXPECT_EQ(c += 2, v.begin() + 2);  // the const form returns a moved copy
  EXPECT_EQ(c, v.begin());
  auto m = v.begin();
  m += 2;
  EXPECT_EQ(*m, Value<TypeParam>(9));
  EXPECT_THROW(v.at(v.size()), std::out_of_range);
  TypeParam copy(v);
  copy = copy;
  EXPECT_EQ(copy.size(), v.size());
  // The size_t casts pick the overloads that take an index instead of an iterator.
  v.erase(size_t(0));
  v.insert(size_t(0), Value<TypeParam>(7));
  EXPECT_EQ(v.front(), Value<TypeParam>(7));
}

TEST(PointerVectors, SizedConstructionAndResize) {
  node_vector nodes(3);
  nodes.resize(5);
  EXPECT_EQ(nodes.size(), 5u);
  // Element 0 comes from the constructor and element 4 from resize; both must be null.
  for (INode* n : {nodes[0], nodes[4]}) EXPECT_EQ(n, nullptr);
  value_vector values;
  IValue* v = reinterpret_cast<IValue*>(Node(3));
  values.resize(2, v);
  EXPECT_EQ(values[1], v);
}

TEST(VectorErrors, StringVectorConvertsPointerVectorsPassThrough) {
  gcstring_vector strings;
  // Asking for one more than max_size() fails without allocating. Only the start of the message is
  // compared, so the detail after it may vary.
  auto e = kelvtest::ExpectRaise([&] { strings.reserve(strings.max_size() + 1); }, GENICAM_ERR_OUT_OF_RANGE, "reserve");
  EXPECT_EQ(std::string(e.GetErrorMessage()).rfind("GenICam::OutOfRangeException= ", 0), 0u);
  EXPECT_STREQ(e.GetFileName(), "GenApi/GCStringVector");
  node_vector nodes;
  EXPECT_THROW(nodes.reserve(nodes.max_size() + 1), std::length_error);
  EXPECT_EQ(nodes.max_size(), std::vector<INode*>().max_size());
}

}  // namespace
