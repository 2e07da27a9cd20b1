// Node callbacks: fired once per change on the changing thread, owned once however often they
// are registered, and never called once their wrapper is gone.
#include <atomic>
#include <condition_variable>
#include <thread>

#include "GenApiTestSupport.h"
#include "SpyNode.h"

namespace {

using namespace genapitest;

// Follows a value change from the engine node to the callback object and back to its owner. Change
// sets Width on the engine side, the engine notifies the adapter that the wrapper registered, and
// a Watch counts the call in the test's Counter. Destroy is counted as well, so a test can tell
// when the last registration let go of the object. The blocking mode uses the mutex, the condition
// variable and the two flags to hold a notification open while another thread removes the wrapper.
struct Counter {
  std::atomic<int> fired{0};
  std::atomic<int> destroyed{0};
  std::thread::id lastThread;
  // When set, a notification waits inside the callback until `release`.
  bool block = false;
  // Guards `entered` and `release`, which two threads exchange through `changed`; the two counts
  // are atomic and do without it.
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, release = false;
};

// An object that is registered successfully must come from new, because Destroy ends with `delete
// this`.
class Watch : public CNodeCallback {
 public:
  Watch(INode* node, Counter& c, ECallbackType cause = cbPostOutsideLock) : CNodeCallback(node, cause), m_c(c) {}
  void operator()(ECallbackType) const override {
    // Written before `fired` is raised. It is a plain field, so tests read it only after joining
    // the changing thread or on that same thread.
    m_c.lastThread = std::this_thread::get_id();
    if (m_c.block) {
      std::unique_lock<std::mutex> lock(m_c.mutex);
      m_c.entered = true;
      m_c.changed.notify_all();
      // The predicate covers spurious wake-ups as well as a `release` that was set before the wait
      // began.
      m_c.changed.wait(lock, [this] { return m_c.release; });
    }
    ++m_c.fired;
  }
  void Destroy() override {
    // Counted first, since m_c is a member and is gone after the delete.
    ++m_c.destroyed;
    delete this;
  }

 private:
  Counter& m_c;
};

// Writes through the engine's own node, not through the wrapper, so the wrapper learns of the
// change only by notification. Width accepts 16 to 4096 and starts at 640, so the tests' 32 and 48
// are valid and each is a real change.
void Change(WrappedMap& map, int64_t value) { dynamic_cast<gcengine::IInteger&>(*map.Engine("Width")).SetValue(value); }

TEST(NodeCallback, FiresOncePerChangeOnTheChangingThreadAfterALogEntry) {
  WrappedMap map;
  Counter c;
  LogCapture log;
  Node& width = map["Width"];
  width.RegisterCallback(new Watch(&width, c));
  std::thread::id changer;
  std::thread([&] {
    changer = std::this_thread::get_id();
    Change(map, 32);
  }).join();
  EXPECT_EQ(c.fired, 1);
  EXPECT_EQ(c.lastThread, changer);
  Change(map, 48);
  EXPECT_EQ(c.fired, 2);
  EXPECT_EQ(c.lastThread, std::this_thread::get_id());

  int entries = 0;
  for (const auto& e : log.Take()) {
    if (e.message == "Kelvorane Callback: Feature=\"Width\"") {
      EXPECT_EQ(e.priority, 700);
      ++entries;
    }
  }
  // One entry for each of the two changes, 32 and 48.
  EXPECT_EQ(entries, 2);
}

TEST(NodeCallback, OneObjectRegisteredTwiceIsCalledTwiceAndDestroyedOnce) {
  WrappedMap map;
  Counter c;
  {
    Node watcher;
    watcher.SetReference(&map["Width"]);
    auto* callback = new Watch(&map["Width"], c);
    const CallbackHandleType first = watcher.RegisterCallback(callback);
    const CallbackHandleType second = watcher.RegisterCallback(callback);
    EXPECT_NE(first, second);
    Change(map, 32);
    // One change reaches both registrations, hence 2 calls.
    EXPECT_EQ(c.fired, 2);

    EXPECT_TRUE(watcher.DeregisterCallback(first));
    EXPECT_EQ(c.destroyed, 0);  // the second registration still holds it
    // A handle works once; using it again reports false and leaves the second registration alone.
    EXPECT_FALSE(watcher.DeregisterCallback(first));
    Change(map, 48);
    // The one registration left adds a single call: 2 + 1 = 3.
    EXPECT_EQ(c.fired, 3);
  }
  // Leaving the scope removed the wrapper and with it the second registration, the last one
  // holding the object.
  EXPECT_EQ(c.destroyed, 1);
}

TEST(NodeCallback, TheLastRegistrationTakenBackDestroysTheObject) {
  WrappedMap map;
  Counter c;
  Node& width = map["Width"];
  auto* callback = new Watch(&width, c);
  const CallbackHandleType first = width.RegisterCallback(callback);
  Node other;
  other.SetReference(&map["Gain"]);
  // Ownership is counted across wrappers: the same object is now held by one registration at
  // `width` and one at `other`, and goes only with the second of them.
  const CallbackHandleType second = other.RegisterCallback(callback);
  EXPECT_FALSE(width.DeregisterCallback(second));  // another wrapper's handle
  EXPECT_TRUE(width.DeregisterCallback(first));
  EXPECT_EQ(c.destroyed, 0);
  EXPECT_TRUE(other.DeregisterCallback(second));
  EXPECT_EQ(c.destroyed, 1);
}

TEST(NodeCallback, NeverCalledOnceTheWrapperIsGone) {
  WrappedMap map;
  Counter c;
  {
    Node watcher;
    watcher.SetReference(&map["Width"]);
    watcher.RegisterCallback(new Watch(&map["Width"], c));
  }
  EXPECT_EQ(c.destroyed, 1);
  Change(map, 32);  // the engine still holds the adapter
  EXPECT_EQ(c.fired, 0);
}

TEST(NodeCallback, ANotificationInProgressKeepsTheObjectUntilItReturns) {
  WrappedMap map;
  Counter c;
  c.block = true;
  auto watcher = std::make_unique<Node>();
  watcher->SetReference(&map["Width"]);
  watcher->RegisterCallback(new Watch(&map["Width"], c));
  std::thread changer([&] { Change(map, 32); });
  {
    std::unique_lock<std::mutex> lock(c.mutex);
    // Waits until the callback has really been entered; otherwise the reset below could come
    // before the notification and the test would prove nothing about overlap.
    c.changed.wait(lock, [&] { return c.entered; });
  }
  watcher.reset();  // while the callback runs on the other thread
  EXPECT_EQ(c.destroyed, 0);
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    c.release = true;
  }
  c.changed.notify_all();
  // The counts are final only after the join, as the changing thread still has to leave the
  // callback.
  changer.join();
  EXPECT_EQ(c.fired, 1);
  EXPECT_EQ(c.destroyed, 1);
}

TEST(NodeCallback, DeregisterTakesBackTheEngineSideOnly) {
  WrappedMap map;
  Counter c;
  {
    Node watcher;
    watcher.SetReference(&map["Width"]);
    const CallbackHandleType handle = watcher.RegisterCallback(new Watch(&map["Width"], c));
    Deregister(handle);
    Change(map, 32);
    // The two sides part here: the engine no longer calls the object, yet the wrapper's record
    // still owns it until the wrapper goes.
    EXPECT_EQ(c.fired, 0);
    EXPECT_EQ(c.destroyed, 0);
    EXPECT_FALSE(watcher.DeregisterCallback(handle));  // the engine no longer holds it
    Deregister(handle);                                // still a live record: asks again
  }
  EXPECT_EQ(c.destroyed, 1);
}

TEST(NodeCallback, DeregisterIgnoresHandlesItNeverGaveOut) {
  WrappedMap map;
  Counter c;
  LogCapture log;
  Node& width = map["Width"];
  const CallbackHandleType handle = width.RegisterCallback(new Watch(&width, c));
  ASSERT_TRUE(width.DeregisterCallback(handle));
  Deregister(handle);  // stale
  Deregister(12345);   // never given out
  Deregister(0);
  int warnings = 0;
  for (const auto& e : log.Take()) warnings += e.priority == 400;
  // Each of the three unknown handles gives one entry of priority 400; the comparison adds 1 for a
  // match and 0 otherwise.
  EXPECT_EQ(warnings, 3);
}

TEST(NodeCallback, NullCallbackOrNodeIsRefused) {
  WrappedMap map;
  Node& width = map["Width"];
  Node unbound;
  Counter c;
  const std::pair<const char*, INode*> nodes[] = {{"null node", nullptr}, {"unbound node", &unbound}};
  EXPECT_EQ(Raised([&] { width.RegisterCallback(nullptr); }).GetError(), Kelvorane::KELVORANE_ERR_INVALID_PARAMETER);
  for (const auto& n : nodes) {
    SCOPED_TRACE(n.first);
    // A refused registration must not take ownership: Destroy on this stack object would delete
    // memory that never came from new. The zero count of `destroyed` at the end checks that.
    Watch callback(n.second, c);  // stays the caller's
    auto e = Raised([&] { width.RegisterCallback(&callback); });
    EXPECT_EQ(e.GetError(), Kelvorane::KELVORANE_ERR_INVALID_PARAMETER);
    EXPECT_STREQ(e.GetFunctionName(), "RegisterCallback");
  }
  Change(map, 32);
  EXPECT_EQ(c.fired, 0);
  EXPECT_EQ(c.destroyed, 0);
}

TEST(NodeCallback, AnotherCauseIsNeitherCalledNorLogged) {
  SpyNode spy;
  auto handle = std::make_shared<Node::NodeImpl>();
  // The handle record is filled by hand so that the wrapper sits on the spy, whose `callbacks`
  // list lets the test invoke the adapter with a cause of its choice.
  handle->pNode = &spy;
  Node node(handle);
  Counter c;
  node.RegisterCallback(new Watch(&node, c, cbPostInsideLock));
  ASSERT_EQ(spy.callbacks.size(), 1u);
  // Started after the registration, so that only what the two direct calls log is collected.
  LogCapture log;
  (*spy.callbacks[0])(gcengine::cbPostOutsideLock);
  EXPECT_EQ(c.fired, 0);
  EXPECT_TRUE(log.Take().empty());
  (*spy.callbacks[0])(gcengine::cbPostInsideLock);
  EXPECT_EQ(c.fired, 1);
  auto entries = log.Take();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message, "Kelvorane Callback: Feature=\"Spy\"");
}

}  // namespace
