// What the node map files for its wrappers: its wrapper lookup and its lock cell.
#include <thread>
#include <vector>

#include "GenApiTestSupport.h"

namespace {

using namespace genapitest;

// Exercises the two services that wrappers take from their node map: finding the wrapper for a
// node name, and sharing one lock. Lookups are filed under the map's address; FindWrapper asks the
// function filed there and gives null when there is none. The lock cell is handed the engine lock
// on each Get and must return the same CLock to all callers.
TEST(NodeMapSeam, LookupAnswersOnlyWhileFiled) {
  Node wrapper;
  int key = 0;
  // Only the address serves as a key. There is no INodeMap behind it, so nothing may call through
  // this pointer.
  auto* map = reinterpret_cast<INodeMap*>(&key);
  EXPECT_EQ(detail::FindWrapper(nullptr, "Width"), nullptr);
  EXPECT_EQ(detail::FindWrapper(map, "Width"), nullptr);
  detail::SetWrapperLookup(
      map, [&](const gcstring& name) -> INode* { return name == gcstring("Width") ? &wrapper : nullptr; });
  EXPECT_EQ(detail::FindWrapper(map, "Width"), &wrapper);
  EXPECT_EQ(detail::FindWrapper(map, "Height"), nullptr);
  // Filing an empty function takes the entry back.
  detail::SetWrapperLookup(map, {});
  EXPECT_EQ(detail::FindWrapper(map, "Width"), nullptr);
}

TEST(NodeMapSeam, WrappersOfAMapThatIsGoneGiveNullEntries) {
  auto map = std::make_unique<WrappedMap>();
  Node& root = (*map)["Root"];
  // Shares Root's handle record and so stays bound to the engine node; the map id has to be set
  // separately.
  Node survivor(root.GetNodeHandle());
  survivor.SetNodeMap(map->Id());
  detail::SetWrapperLookup(map->Id(), {});  // the node map withdrew its table
  node_vector children;
  survivor.GetChildren(children, ctReadingChildren);
  for (INode* child : children) EXPECT_EQ(child, nullptr);
}

TEST(NodeMapSeam, LockCellMakesOneLockUnderConcurrentFirstUse) {
  Kelvorane::detail::RecursiveLockable engineLock;
  detail::NodeMapLockCell cell;
  std::vector<CLock*> seen(16, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes its own slot and the vector is already at full size, so the results need
    // no lock.
    threads.emplace_back([&, i] { seen[i] = &cell.Get(engineLock); });
  }
  for (auto& t : threads) t.join();
  for (CLock* lock : seen) EXPECT_EQ(lock, seen[0]);
  seen[0]->Lock();
  // Two acquisitions on one thread need the two Unlock calls that follow.
  EXPECT_TRUE(seen[0]->TryLock());  // the engine lock is recursive
  seen[0]->Unlock();
  seen[0]->Unlock();
}

}  // namespace
