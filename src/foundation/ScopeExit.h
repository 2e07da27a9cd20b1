#pragma once
// ScopeExit: the one "undo on the way out" of the library. It runs its action when the scope ends,
// however it ends (a return, an exception), unless Dismiss was called.
#include <utility>

namespace Kelvorane::detail {

template <typename Action>
class ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ~ScopeExit() {
    if (armed_) action_();
  }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  void Dismiss() { armed_ = false; }

 private:
  Action action_;
  bool armed_ = true;
};

}  // namespace Kelvorane::detail
