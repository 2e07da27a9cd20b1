// Test instrumentation of the module: the fault table (entry point -> injected GenTL status) and
// the call log (ordered entry-point calls with their key arguments, and per-name counters).
#pragma once

#include "Common.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace norq::sim {

// Calls of `entryPoint` after the first `after` ones fail with `code`, `count` times (0: every
// later call).
struct FaultRule {
  std::string entryPoint;
  GC_ERROR code = GC_ERR_ERROR;
  uint64_t after = 0;
  uint64_t count = 1;
  uint64_t calls = 0;  // calls seen so far
};

// "<EntryPoint> <code> [after [count]]", the configuration file's form of a rule.
bool ParseFaultRule(const std::string& text, FaultRule* rule);

class FaultTable {
 public:
  void Add(FaultRule rule);
  void Clear();
  // The status an injected fault gives this call of `entryPoint`, or GC_ERR_SUCCESS.
  GC_ERROR Check(const char* entryPoint) {
    return any_.load(std::memory_order_relaxed) ? CheckRules(entryPoint) : GC_ERR_SUCCESS;
  }

 private:
  GC_ERROR CheckRules(const char* entryPoint);
  std::atomic<bool> any_{false};  // keeps the check off the hot path while the table is empty
  std::mutex mutex_;
  std::vector<FaultRule> rules_;
};

class CallLog {
 public:
  // Records a call when the "call_log" option is on.
  void Record(const char* entryPoint, const std::string& args = {});
  void Clear();
  // One line per call: the name, then the arguments after a space.
  std::string Text() const;
  uint64_t Count(const std::string& entryPoint) const;
  // Calls of an entry point in flight: Enter as the call starts (when the "call_log" option is on;
  // false otherwise), Leave as it returns after an Enter that answered true. MostAtOnce: the most
  // calls of the entry point in flight at once since the log was cleared.
  bool Enter(const char* entryPoint);
  void Leave(const char* entryPoint);
  uint64_t MostAtOnce(const std::string& entryPoint) const;

 private:
  static constexpr size_t kMaxLines = 100000;  // older lines are dropped beyond this
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  size_t first_ = 0;  // lines_ is a ring once full
  std::map<std::string, uint64_t, std::less<>> counts_;
  std::map<std::string, uint64_t, std::less<>> inFlight_;  // kept across Clear: the calls still run
  std::map<std::string, uint64_t, std::less<>> mostAtOnce_;
};

// Inline accessors: the fault check runs on every entry-point call (inlining forced, as for
// GlobalOptions).
[[gnu::always_inline]] inline FaultTable& Faults() { return NeverDestroyed<FaultTable>(); }

inline CallLog& Calls() { return NeverDestroyed<CallLog>(); }

}  // namespace norq::sim
