#pragma once
// A pthread_create that fails with EAGAIN (what the system answers when it has no thread left) once a
// given number of starts have passed, while a FailThreadStarts guard is alive; otherwise it starts the
// thread as usual. For the suites that check how the library survives a thread it cannot start.
// Include it in exactly one source file of a test executable: it defines the replacement, which the
// executable exports ahead of the C library's (and of a sanitizer's, which it then calls).
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace kvsupport {

// Starts still allowed; negative while no guard is alive.
inline std::atomic<int> g_threadStartsLeft{-1};
// Starts refused, and starts made, since the process began.
inline std::atomic<int> g_threadStartsRefused{0};
inline std::atomic<int> g_threadStartsMade{0};

// Lets `allowed` thread starts through while it lives, and fails every later one.
class FailThreadStarts {
 public:
  explicit FailThreadStarts(int allowed) : refusedBefore_(g_threadStartsRefused.load()) {
    g_threadStartsLeft = allowed;
  }
  ~FailThreadStarts() { g_threadStartsLeft = -1; }
  FailThreadStarts(const FailThreadStarts&) = delete;
  FailThreadStarts& operator=(const FailThreadStarts&) = delete;

  // Starts this guard refused so far.
  int Refused() const { return g_threadStartsRefused.load() - refusedBefore_; }

 private:
  int refusedBefore_;
};

}  // namespace kvsupport

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) noexcept {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  int left = kvsupport::g_threadStartsLeft.load();
  while (left >= 0) {
    if (left == 0) {
      kvsupport::g_threadStartsRefused.fetch_add(1);
      return EAGAIN;
    }
    if (kvsupport::g_threadStartsLeft.compare_exchange_weak(left, left - 1)) break;
  }
  const int result = next(thread, attr, start, arg);
  if (result == 0) kvsupport::g_threadStartsMade.fetch_add(1);
  return result;
}
