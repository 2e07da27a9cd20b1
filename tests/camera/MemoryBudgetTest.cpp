// The stream buffer budget from fixture memory statistics: each fallback and the caps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "camera/MemoryBudget.h"

namespace {

using Kelvorane::detail::ComputeBufferBudget;
using Kelvorane::detail::MemoryBudgetSources;
using Kelvorane::detail::ReadFreeMemory;

// Feeds the budget code known memory statistics and compares the results to the exact byte.
// Sources writes the given texts to temporary files through Write, fixes the page size and free
// page count, and the tests pass the result to the function under test. A path depends only on
// process and kind of source, so a later Sources call that writes the same kind replaces the text
// an earlier result points to.
class MemoryBudgetTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + "kelv_budget_" + std::to_string(::getpid()) + "_" + name;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // path is returned.
    std::ofstream(path) << text;
    return path;
  }
  MemoryBudgetSources Sources(const std::string& meminfo, const std::string& zoneinfo = "missing",
                              const std::string& usbfs = "missing") {
    // The word "missing" stands for an absent file; such a path lies under /nonexistent and cannot
    // be opened.
    MemoryBudgetSources s;
    s.meminfoPath = meminfo.empty() ? "/nonexistent/meminfo" : Write("meminfo", meminfo);
    s.zoneinfoPath = zoneinfo == "missing" ? "/nonexistent/zoneinfo" : Write("zoneinfo", zoneinfo);
    s.usbfsMemoryPath = usbfs == "missing" ? "/nonexistent/usbfs" : Write("usbfs", usbfs);
    s.pageSize = [] { return uint64_t{4096}; };
    // With 4096-byte pages this makes the last fallback 1000 * 4096 = 4096000 bytes on any host.
    s.freePages = [] { return uint64_t{1000}; };
    return s;
  }
};

TEST_F(MemoryBudgetTest, FreeMemoryFallbacks) {
  // The four fields add up to 2000 kB, 2048000 bytes. With low lines of 10 and 20 pages, 3 * 30 *
  // 4096 = 368640 come off, leaving 1679360.
  const std::string fields = "MemFree: 1000 kB\nActive(file): 200 kB\nInactive(file): 300 kB\nSReclaimable: 500 kB\n";
  struct Case {
    const char* name;
    std::string meminfo, zoneinfo;
    uint64_t expected;
  } cases[] = {
      {"available wins", "MemTotal: 9 kB\nMemFree: 1 kB\nMemAvailable: 4000 kB\n", "missing", 4000 * 1024ULL},
      {"fields less three watermarks", fields, "Node 0\n  pages free 5\n        low      10\n  low 20\n",
       2000 * 1024ULL - 3 * 30 * 4096ULL},
      {"no low line: free pages", fields, "Node 0\n  min 4\n", 1000 * 4096ULL},
      {"field missing: free pages", "MemFree: 1000 kB\nActive(file): 200 kB\n", "low 1\n", 1000 * 4096ULL},
      {"unreadable field number: free pages", "MemFree: x kB\n" + fields, "low 1\n", 1000 * 4096ULL},
      // Watermarks above the fields would wrap around; the estimate falls back instead.
      {"watermarks exceed the fields", fields, "low 100000\n", 1000 * 4096ULL},
      {"no meminfo: free pages", "", "missing", 1000 * 4096ULL},
      // An unreadable available figure ends the file: the four fields decide.
      {"unreadable available", fields + "MemAvailable: ??\n", "low 10\n", 2000 * 1024ULL - 3 * 10 * 4096ULL},
  };
  for (const Case& c : cases) {
    // The files are rewritten for each case, so a result must be read before the next Sources
    // call.
    EXPECT_EQ(ReadFreeMemory(Sources(c.meminfo, c.zoneinfo)), c.expected) << c.name;
  }
}

TEST_F(MemoryBudgetTest, BudgetFractionsAndUsbCap) {
  const MemoryBudgetSources none = Sources("");
  EXPECT_EQ(ComputeBufferBudget(4000000000ULL, false, none), 3200000000ULL);
  EXPECT_EQ(ComputeBufferBudget(4000000000ULL, false, none) / 10000000ULL, 320u);
  // Below the larger total the share is a third rounded down, not four fifths: 2999999999 / 3
  // gives 999999999, or 99 whole buffers of 10 MB.
  EXPECT_EQ(ComputeBufferBudget(2999999999ULL, false, none), 999999999ULL);
  EXPECT_EQ(ComputeBufferBudget(2999999999ULL, false, none) / 10000000ULL, 99u);

  const MemoryBudgetSources usb = Sources("", "missing", "16\n");
  // 16 MiB is 16777216 bytes; a tenth in whole bytes is 1677721, and nine of those make 15099489.
  // Multiplying first would give 15099494.
  EXPECT_EQ(ComputeBufferBudget(4000000000ULL, true, usb), 15099489ULL);
  EXPECT_EQ(ComputeBufferBudget(4000000000ULL, true, usb) / (1920ULL * 1200ULL), 6u);
  // The cap is for USB3 Vision devices only, and only when the limit can be read.
  EXPECT_EQ(ComputeBufferBudget(4000000000ULL, false, usb), 3200000000ULL);
  EXPECT_EQ(ComputeBufferBudget(4000000000ULL, true, none), 3200000000ULL);
  // This overwrites the file that usb points to, so it has to follow the checks that use usb.
  EXPECT_EQ(ComputeBufferBudget(4000000000ULL, true, Sources("", "missing", "junk")), 3200000000ULL);
  EXPECT_EQ(ComputeBufferBudget(0, false, none), 0u);
}

}  // namespace
