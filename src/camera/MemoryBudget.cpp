/*
 * Turns the kernel's memory statistics into a byte limit for stream buffers. A caller takes a copy
 * of the process-wide sources, passes it to ReadFreeMemory, and gives the result to
 * ComputeBufferBudget. Only the sources are shared state, and their mutex is held just while they
 * are copied, so files are read and injected functions run without it. Missing or unreadable input
 * is not reported as an error; it moves the calculation on to the next fallback.
 */
#include "camera/MemoryBudget.h"

#include <unistd.h>

#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include "foundation/LockCheck.h"

namespace Kelvorane::detail {

namespace {

// A function-local static is built on first use, so the mutex and the sources are ready even for
// callers that run during static initialisation.
LibraryMutex& SourcesMutex() {
  static LibraryMutex m{"MemoryBudget SourcesMutex"};
  return m;
}

MemoryBudgetSources& Sources() {
  static MemoryBudgetSources s;
  return s;
}

uint64_t PageSize(const MemoryBudgetSources& s) {
  if (s.pageSize) return s.pageSize();
  const long v = ::sysconf(_SC_PAGESIZE);
  // sysconf returns -1 on failure, which must not be cast to an enormous unsigned size.
  return v > 0 ? static_cast<uint64_t>(v) : 4096;
}

uint64_t FreePages(const MemoryBudgetSources& s) {
  if (s.freePages) return s.freePages();
  const long v = ::sysconf(_SC_AVPHYS_PAGES);
  // A failed query counts as no free pages, which leads to a budget of zero rather than an
  // oversized one.
  return v > 0 ? static_cast<uint64_t>(v) : 0;
}

// Saturating a * b for the kibibyte and page products of untrusted numbers.
uint64_t Multiply(uint64_t a, uint64_t b) {
  // Dividing first detects the overflow without causing it, and the test for zero guards that
  // division. For example, 2^60 times 1024 gives the largest uint64_t instead of wrapping to 0.
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

// Reads the first word of each line; `handle(word, rest)` returns false to stop.
template <typename Handle>
void ForEachLine(std::istream& in, Handle handle) {
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    // Blank lines are skipped; for others, `words` is left just behind the first word, so the
    // handler reads the number next.
    if (!(words >> first)) continue;
    if (!handle(first, words)) return;
  }
}

enum class Found { kYes, kNo };

// The four-field estimate less three times the zone low watermarks; kNo when it cannot be made
// or when the watermarks exceed the fields (the estimate is clamped at zero, which falls back to
// the free page count rather than wrapping to a huge budget).
Found ReadZoneEstimate(const MemoryBudgetSources& s, uint64_t fields, uint64_t* memory) {
  std::ifstream zones(s.zoneinfoPath);
  if (!zones) return Found::kNo;
  const uint64_t page = PageSize(s);
  uint64_t watermarks = 0;
  bool seen = false, bad = false;
  ForEachLine(zones, [&](const std::string& word, std::istringstream& rest) {
    if (word != "low") return true;
    uint64_t pages = 0;
    if (!(rest >> pages)) {
      bad = true;
      return false;
    }
    // Sums the "low" line of each zone. With 4096-byte pages, 1000 and 2000 pages make 12,288,000
    // bytes; three times that is 36,864,000, so fields of 1,000,000,000 give an estimate of
    // 963,136,000.
    watermarks += Multiply(pages, page);
    seen = true;
    return true;
  });
  if (bad || !seen) return Found::kNo;
  const uint64_t reserve = Multiply(watermarks, 3);
  if (reserve >= fields) return Found::kNo;
  *memory = fields - reserve;
  return Found::kYes;
}

}  // namespace

MemoryBudgetSources GetMemoryBudgetSources() {
  LockGuard<LibraryMutex> lock(SourcesMutex());
  return Sources();
}

void SetMemoryBudgetSources(const MemoryBudgetSources& sources) {
  LockGuard<LibraryMutex> lock(SourcesMutex());
  Sources() = sources;
}

uint64_t ReadFreeMemory(const MemoryBudgetSources& s) {
  std::ifstream meminfo(s.meminfoPath);
  if (meminfo) {
    static const char* const kFields[4] = {"MemFree:", "Active(file):", "Inactive(file):", "SReclaimable:"};
    uint64_t values[4] = {0, 0, 0, 0};
    bool seen[4] = {false, false, false, false};
    bool available = false, failed = false;
    uint64_t memory = 0;
    ForEachLine(meminfo, [&](const std::string& word, std::istringstream& rest) {
      if (word == "MemAvailable:") {
        uint64_t kib = 0;
        if (rest >> kib) {
          memory = Multiply(kib, 1024);
          available = true;
        }
        // After an unreadable number `available` stays false, and the four fields can serve only
        // if they all stood earlier in the file.
        return false;  // found, or an unreadable number ends the file
      }
      for (int i = 0; i < 4; ++i) {
        if (word != kFields[i]) continue;
        uint64_t kib = 0;
        if (!(rest >> kib)) {
          failed = true;
          return false;
        }
        values[i] = Multiply(kib, 1024);
        seen[i] = true;
      }
      return true;
    });
    if (available) return memory;
    // All four fields are required, because a partial sum would pass for a complete but smaller
    // estimate.
    if (!failed && seen[0] && seen[1] && seen[2] && seen[3]) {
      uint64_t fields = 0;
      for (uint64_t v : values)
        fields =
            (fields > std::numeric_limits<uint64_t>::max() - v) ? std::numeric_limits<uint64_t>::max() : fields + v;
      if (ReadZoneEstimate(s, fields, &memory) == Found::kYes) return memory;
    }
  }
  return Multiply(FreePages(s), PageSize(s));
}

uint64_t ComputeBufferBudget(uint64_t freeMemory, bool usb3, const MemoryBudgetSources& s) {
  // Dividing before multiplying keeps the product in range. The share jumps at the threshold:
  // 2,999,999,999 bytes give 999,999,999, while 3,000,000,000 give 2,400,000,000.
  uint64_t budget = freeMemory > 2999999999ULL ? (freeMemory / 5) * 4 : freeMemory / 3;
  if (usb3) {
    std::ifstream usbfs(s.usbfsMemoryPath);
    uint64_t mib = 0;
    if (usbfs && (usbfs >> mib)) {
      // A limit of 16 MiB is 16,777,216 bytes and gives a cap of 15,099,489, as the division by
      // ten rounds down first. The cap can only lower the budget.
      const uint64_t cap = (Multiply(mib, 1048576) / 10) * 9;
      if (budget > cap) budget = cap;
    }
  }
  return budget;
}

}  // namespace Kelvorane::detail
