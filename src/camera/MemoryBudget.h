#pragma once
// The stream buffer budget: how much host memory acquisition buffers may take.
//
// The free memory is read from the kernel's memory statistics ("MemAvailable:" in meminfo; else
// the four reclaimable fields less three times the zone low watermarks; else the free page count)
// and the budget is four fifths of it above 3e9 bytes, a third below. USB3 Vision devices are
// further capped at 90 % of the usbfs memory limit. The file paths and the page counts are
// injectable so that tests reach every fallback.

#include <cstdint>
#include <functional>
#include <string>

namespace Kelvorane::detail {

struct MemoryBudgetSources {
  std::string meminfoPath = "/proc/meminfo";
  std::string zoneinfoPath = "/proc/zoneinfo";
  std::string usbfsMemoryPath = "/sys/module/usbcore/parameters/usbfs_memory_mb";
  std::function<uint64_t()> pageSize;   // empty: sysconf(_SC_PAGESIZE)
  std::function<uint64_t()> freePages;  // empty: sysconf(_SC_AVPHYS_PAGES)
};

// The sources the camera uses (process-wide; tests replace and restore them).
MemoryBudgetSources GetMemoryBudgetSources();
void SetMemoryBudgetSources(const MemoryBudgetSources& sources);

// Free memory in bytes, by the fallbacks above; never negative.
uint64_t ReadFreeMemory(const MemoryBudgetSources& sources);

// The budget in bytes for the given free memory, with the USB3 Vision cap when usb3 is true and
// the usbfs limit can be read.
uint64_t ComputeBufferBudget(uint64_t freeMemory, bool usb3, const MemoryBudgetSources& sources);

}  // namespace Kelvorane::detail
