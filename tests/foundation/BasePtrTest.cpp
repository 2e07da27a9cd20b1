/*
 * Drives the LoggingEventDataPtr handle through three states: owning an object, empty, and without
 * a holder after nullptr was assigned. InState prepares a handle in the requested state, using
 * Bound when an object is needed. One test applies the operations to each state, and the others
 * follow shared ownership through to deletion and copy a handle that has no holder.
 */
#include <gtest/gtest.h>

#include <memory>

#include <kelvorane/LoggingEvent.h>
#include "TestSupport.h"
#include "foundation/LogEventRecord.h"

using namespace Kelvorane;

namespace {

// A bound handle whose object counts its deletion.
struct Bound {
  int deleted = 0;
  LoggingEventDataPtr Make() {
    // The deleter writes to this Bound through the captured pointer, so the Bound must outlive its
    // handles. The tests declare it first, since locals are destroyed in reverse order.
    std::shared_ptr<LoggingEventData> data(new LoggingEventData(nullptr), [this](LoggingEventData* p) {
      ++deleted;
      delete p;
    });
    return LoggingEventPtrInternal(std::move(data));
  }
};

// kEmpty and kNoHolder both count as invalid and equal to nullptr. They differ with 0: an empty
// handle can be compared with it, while one without a holder raises.
enum class State { kBound, kEmpty, kNoHolder };

LoggingEventDataPtr InState(State state, Bound& bound) {
  LoggingEventDataPtr p;
  if (state == State::kBound) p = bound.Make();
  // Assigning nullptr removes the holder itself, after which assigning 0 or another handle raises.
  if (state == State::kNoHolder) p = nullptr;
  return p;
}

TEST(BasePtr, OperationsInEveryState) {
  const Error kNull = KELVORANE_ERR_INVALID_ADDRESS;
  const Error kParam = KELVORANE_ERR_INVALID_PARAMETER;
  for (State state : {State::kBound, State::kEmpty, State::kNoHolder}) {
    SCOPED_TRACE(static_cast<int>(state));
    Bound bound;
    LoggingEventDataPtr p = InState(state, bound);
    if (state == State::kNoHolder) p = nullptr;  // in case the return made a copy
    const bool valid = state == State::kBound;
    EXPECT_EQ(p.IsValid(), valid);
    EXPECT_EQ(static_cast<bool>(p), valid);
    EXPECT_EQ(p == nullptr, !valid);
    // Integers other than 0 are refused before anything else, in every state.
    auto e = kelvtest::ExpectRaise([&] { p = 7; }, kParam, "operator=");
    EXPECT_STREQ(e.GetErrorMessage(), "Parameter is already set. argument was expected to be NULL.");
    kelvtest::ExpectRaise([&] { (void)(p == 7); }, kParam, "operator==");
    // The low 32 bits of this value are all zero, so a check that narrowed it to int would mistake
    // it for 0.
    kelvtest::ExpectRaise([&] { (void)(p == (1L << 32)); }, kParam, "operator==");
    kelvtest::ExpectRaise([&] { p = (1L << 32); }, kParam, "operator=");
    EXPECT_EQ(p.IsValid(), valid);  // unchanged by the refusals
    if (state == State::kNoHolder) {
      kelvtest::ExpectRaise([&] { (void)(p == 0); }, kNull, "operator==");
      kelvtest::ExpectRaise([&] { p = 0; }, kNull, "operator=");
      kelvtest::ExpectRaise([&] { p = LoggingEventDataPtr(); }, kNull, "operator=");
      // Passes although assigning a different handle just raised, so self-assignment is recognised
      // before the missing holder matters.
      p = p;  // assigning itself does nothing
    } else {
      EXPECT_EQ(p == 0, !valid);
      EXPECT_EQ(p == 0L, !valid);
    }
    if (!valid) {
      kelvtest::ExpectRaise([&] { p.get(); }, kNull, "get");
      auto n = kelvtest::ExpectRaise([&] { (void)p->GetPriority(); }, kNull, "operator->");
      EXPECT_STREQ(n.GetErrorMessage(), "NULL pointer dereferenced.");
      EXPECT_STREQ(n.GetFileName(), "Public/BasePtr");
      kelvtest::ExpectRaise([&] { (void)static_cast<LoggingEventData*>(p); }, kNull, "operator T*");
    } else {
      EXPECT_EQ(p.get(), p.operator->());
      EXPECT_EQ(p.get(), static_cast<LoggingEventData*>(p));
    }
  }
}

TEST(BasePtr, SharingAndRelease) {
  Bound bound;
  {
    LoggingEventDataPtr a = bound.Make();
    LoggingEventDataPtr b(a);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == LoggingEventDataPtr());
    EXPECT_TRUE(LoggingEventDataPtr() == LoggingEventDataPtr());
    b = a;  // same object, both owners: stays alive
    a = a;
    EXPECT_EQ(bound.deleted, 0);
    // Drops one of two shares, so the count stays 0 until b gives up the other.
    a = 0;
    EXPECT_EQ(bound.deleted, 0);
    b = 0;  // last share
    EXPECT_EQ(bound.deleted, 1);
    b = bound.Make();
    // Assigning 0 earlier left a with its holder, so it can take a share of the second object.
    // That share keeps the object alive past b = nullptr, until the scope ends and the count
    // becomes 2.
    a = b;
    b = nullptr;
    EXPECT_EQ(bound.deleted, 1);
  }
  EXPECT_EQ(bound.deleted, 2);
}

TEST(BasePtr, CopyOfHandleWithoutHolderIsEmpty) {
  LoggingEventDataPtr p;
  p = nullptr;
  // The copy gets a holder of its own, which is why comparing it with 0 works where the source
  // would raise.
  LoggingEventDataPtr copy(p);
  EXPECT_FALSE(copy.IsValid());
  EXPECT_TRUE(copy == 0);
}

}  // namespace
