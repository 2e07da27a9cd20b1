#pragma once
// A FIFO that nobody writes to, and a watchdog for a call that is handed one: a reader that opens
// such a FIFO for a plain blocking read waits for a writer for good.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace kvsupport {

// A FIFO in the test's temporary folder, one per process and name; removed with the object.
class ScopedFifo {
 public:
  explicit ScopedFifo(const std::string& name)
      : path_(::testing::TempDir() + "kelv_" + std::to_string(::getpid()) + "_" + name) {
    ::unlink(path_.c_str());
    EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0) << path_;
  }
  ~ScopedFifo() { ::unlink(path_.c_str()); }
  ScopedFifo(const ScopedFifo&) = delete;
  ScopedFifo& operator=(const ScopedFifo&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Runs `call` on a thread of its own. Should it still run after 20 s, the watchdog opens the
// FIFO's ends itself: a writer blocked in its open goes on once a reader is there (kept open until
// the call is done), and a reader once a writer opens and closes again (it finds the FIFO empty).
// Answers whether it had to. `call` reports its own results.
inline bool BlockedOnFifo(const std::string& fifo, const std::function<void()>& call) {
  std::future<void> done = std::async(std::launch::async, call);
  if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
    done.get();
    return false;
  }
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    // Opening the writing end without blocking succeeds only while a reader is there.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  done.get();
  if (reader >= 0) ::close(reader);
  return true;
}

}  // namespace kvsupport
