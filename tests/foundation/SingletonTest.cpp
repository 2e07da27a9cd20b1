/*
 * Eight threads ask for the same singleton at once; all must get one address, and the constructor
 * must have run once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "foundation/Singleton.h"

namespace {

std::atomic<int> g_constructed{0};

class Service : public Kelvorane::Singleton<Service> {
  // The constructor is private, so the base template needs friendship to build the object.
  friend class Kelvorane::Singleton<Service>;
  Service() { ++g_constructed; }
};

TEST(Singleton, OneInstanceCreatedOnFirstUseAcrossThreads) {
  EXPECT_EQ(g_constructed.load(), 0);
  std::vector<const Service*> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes its own preallocated element, so no lock is needed.
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &Service::Instance(); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<const Service*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(g_constructed.load(), 1);
}

}  // namespace
