/*
 * Turns fault rules into injected errors and keeps a log of entry-point calls. A rule's text is
 * parsed into a FaultRule; the table then matches rules by entry-point name, counts the call in
 * each match and returns a rule's code while the count lies in its window. The log holds a bounded
 * ring of lines and counters per name, and takes new entries only while the call_log option is on.
 * Table and log each guard their state with a mutex of their own.
 */
#include "Faults.h"

#include "Config.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace norq::sim {

bool ParseFaultRule(const std::string& text, FaultRule* rule) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.size() < 2 || words.size() > 4) return false;
  long long numbers[3] = {0, 0, 1};  // code, after, count
  for (size_t i = 1; i < words.size(); ++i) {
    char* end = nullptr;
    errno = 0;
    numbers[i - 1] = std::strtoll(words[i].c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
  }
  // The code must be zero or negative and fit 32 bits, and the counters must not be negative: "X
  // -5 2 3" passes, "X 5" is refused.
  if (numbers[0] > 0 || numbers[0] < INT32_MIN || numbers[1] < 0 || numbers[2] < 0) return false;
  // Filled apart from *rule, so a refused text leaves the caller's rule untouched.
  FaultRule r;
  r.entryPoint = words[0];
  r.code = static_cast<GC_ERROR>(numbers[0]);
  r.after = static_cast<uint64_t>(numbers[1]);
  r.count = static_cast<uint64_t>(numbers[2]);
  *rule = std::move(r);
  return true;
}

void FaultTable::Add(FaultRule rule) {
  std::lock_guard lock(mutex_);
  rules_.push_back(std::move(rule));
  any_ = true;
}

void FaultTable::Clear() {
  std::lock_guard lock(mutex_);
  rules_.clear();
  any_ = false;
}

GC_ERROR FaultTable::CheckRules(const char* entryPoint) {
  std::lock_guard lock(mutex_);
  GC_ERROR result = GC_ERR_SUCCESS;
  for (FaultRule& rule : rules_) {
    if (rule.entryPoint != entryPoint) continue;
    // Counts the call even when an earlier rule has set the result. With after 2 and count 3, n of
    // 0 and 1 pass, 2 to 4 fail, 5 passes.
    const uint64_t n = rule.calls++;
    if (result == GC_ERR_SUCCESS && n >= rule.after && (rule.count == 0 || n - rule.after < rule.count))
      result = rule.code;
  }
  return result;
}

void CallLog::Record(const char* entryPoint, const std::string& args) {
  if (!GlobalOptions().callLog.load(std::memory_order_relaxed)) return;
  std::string line = args.empty() ? std::string(entryPoint) : std::string(entryPoint) + " " + args;
  std::lock_guard lock(mutex_);
  ++counts_[entryPoint];
  if (lines_.size() < kMaxLines) {
    lines_.push_back(std::move(line));
  } else {
    // In a full ring first_ is the oldest line: it is overwritten, and the next oldest becomes
    // first_.
    lines_[first_] = std::move(line);
    first_ = (first_ + 1) % kMaxLines;
  }
}

void CallLog::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
  first_ = 0;
  counts_.clear();
  mostAtOnce_.clear();
}

bool CallLog::Enter(const char* entryPoint) {
  if (!GlobalOptions().callLog.load(std::memory_order_relaxed)) return false;
  std::lock_guard lock(mutex_);
  // Calls still running across a Clear count here: with two of them, the next Enter records a peak
  // of 3.
  const uint64_t now = ++inFlight_[entryPoint];
  uint64_t& most = mostAtOnce_[entryPoint];
  if (now > most) most = now;
  return true;
}

void CallLog::Leave(const char* entryPoint) {
  std::lock_guard lock(mutex_);
  const auto it = inFlight_.find(entryPoint);
  // The counter is unsigned, so a Leave at zero must not lower it.
  if (it != inFlight_.end() && it->second > 0) --it->second;
}

uint64_t CallLog::MostAtOnce(const std::string& entryPoint) const {
  std::lock_guard lock(mutex_);
  const auto it = mostAtOnce_.find(entryPoint);
  return it == mostAtOnce_.end() ? 0 : it->second;
}

std::string CallLog::Text() const {
  std::lock_guard lock(mutex_);
  std::string text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    // Until the ring is full first_ is 0, which gives insertion order. An empty log never reaches
    // the modulo.
    text += lines_[(first_ + i) % lines_.size()];
    text += '\n';
  }
  return text;
}

uint64_t CallLog::Count(const std::string& entryPoint) const {
  std::lock_guard lock(mutex_);
  const auto it = counts_.find(entryPoint);
  return it == counts_.end() ? 0 : it->second;
}

}  // namespace norq::sim
