/*
 * Exercises a lock built on a named semaphore, a recursive lock inside one process, and the GenApi
 * lock with its adapter for a borrowed engine. The semaphore tests work out the expected system
 * name themselves, so they can look the semaphore up, check its permissions and unlink it. Names
 * carry part of the process id, which keeps parallel runs apart. A cleanup object is declared
 * before the locks in those tests, so the locks are destroyed first and the name is removed last.
 * Contention is produced with a second object, a forked child or a second thread, because the
 * recursive locks admit their own thread again.
 */
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <string>
#include <thread>
#include <type_traits>

#include <kelvorane/KelvGenApi/GCSynch.h>
#include <kelvorane/KelvGenApi/Lock.h>
#include "TestSupport.h"
#include "foundation/Lockable.h"

using namespace Kelvorane;
using Kelvorane::GenICam::CGlobalLock;
using Kelvorane::GenICam::gcstring;

namespace {

static_assert(!std::is_copy_constructible_v<GenICam::CLock> && !std::is_copy_assignable_v<GenICam::CLock>);
static_assert(!std::is_copy_constructible_v<CGlobalLock> && !std::is_copy_assignable_v<CGlobalLock>);
static_assert(!std::is_copy_constructible_v<GenApi::CLock> && !std::is_copy_assignable_v<GenApi::CLock>);

bool SemaphoreExists(const std::string& semName) {
  struct stat st {};
  // Linux shows a named semaphore as a file under /dev/shm with "sem." in place of the leading
  // slash, hence substr(1). The name must not be empty, or substr throws.
  return ::stat(("/dev/shm/sem." + semName.substr(1)).c_str(), &st) == 0;
}

// The semaphore name of a caller's name, by the documented formula (checked against fixed
// names below).
std::string SemName(const std::string& name) {
  uint64_t hash = 5381;
  for (char c : name) {
    // The hash stops at an embedded NUL, while the length byte below still counts the whole
    // string.
    if (c == '\0') break;
    // Going through signed char sign-extends bytes of 0x80 and above, so the result doesn't depend
    // on whether plain char is signed. For "\xE9", 5381 * 33 = 0x2b5a5, and XOR with
    // 0xffffffffffffffe9 gives 0xfffffffffffd4a4c.
    hash = (hash * 33) ^ static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c)));
  }
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "/%02x%016llx", static_cast<unsigned>(name.size() % 256),
                static_cast<unsigned long long>(hash));
  return prefix + name.substr(0, 11);
}

// Removes a test's semaphore (they outlive processes).
struct SemCleanup {
  std::string name;
  // Unlinking up front as well drops a semaphore left by an earlier run with the same name, whose
  // count or permissions would otherwise carry over.
  explicit SemCleanup(const std::string& caller) : name(SemName(caller)) { sem_unlink(name.c_str()); }
  ~SemCleanup() { sem_unlink(name.c_str()); }
};

std::string Unique(const char* base) { return base + std::to_string(::getpid() % 100000); }

TEST(GlobalLock, SemaphoreNames) {
  const std::string pid = std::to_string(::getpid() % 100000);
  EXPECT_EQ(SemName("abc"), "/03000000000b873285abc");
  EXPECT_EQ(SemName(""), "/000000000000001505");
  EXPECT_EQ(SemName("\xE9"), "/01fffffffffffd4a4c\xE9");
  const std::string sixteen = ("k" + pid + "sixteenchars").substr(0, 16);
  // One letter, the pid digits and the filler add up to 256 characters, so the length byte wraps
  // to 00.
  const std::string longName = "k" + pid + std::string(255 - pid.size(), 'q');
  // The mask can only be read by setting it, so the next call puts the old value back at once.
  const mode_t maskBefore = ::umask(022);
  ::umask(maskBefore);
  for (const std::string& name : {"k" + pid, sixteen, longName}) {
    SemCleanup cleanup(name);
    const CGlobalLock lock(name.c_str());
    EXPECT_TRUE(lock.IsValid());
    EXPECT_TRUE(SemaphoreExists(cleanup.name)) << cleanup.name;
    // A slash, 2 length digits and 16 hash digits make 19, followed by at most 11 characters of
    // the caller's name.
    EXPECT_EQ(cleanup.name.size(), 19 + std::min<size_t>(name.size(), 11));
    struct stat st {};
    ::stat(("/dev/shm/sem." + cleanup.name.substr(1)).c_str(), &st);
    // Under a mask of 022 a plain creation with 0777 would end up as 0755.
    EXPECT_EQ(st.st_mode & 0777, 0777u);
  }
  EXPECT_EQ(SemName(longName).substr(1, 2), "00");
  EXPECT_EQ(::umask(maskBefore), maskBefore);  // the process mask is never touched
}

TEST(GlobalLock, SlashInNameIsRefused) {
  auto e = kelvtest::ExpectRaise([] { CGlobalLock lock("a/b"); }, GENICAM_ERR_RUN_TIME, "CGlobalLock");
  EXPECT_STREQ(e.GetErrorMessage(), "GenICam::RuntimeException Could not create named semaphore= a/b");
}

TEST(GlobalLock, TwoObjectsShareOneSemaphore) {
  const std::string name = Unique("kelvshare");
  SemCleanup cleanup(name);
  CGlobalLock a(name.c_str());
  CGlobalLock b(name.c_str());
  ASSERT_TRUE(a.TryLock());
  EXPECT_FALSE(b.TryLock());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(b.Lock(50));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  a.Unlock();
  EXPECT_TRUE(b.Lock(1000));
  b.Unlock();
  // Destroying a holder releases what it held.
  {
    CGlobalLock c(name.c_str());
    ASSERT_TRUE(c.TryLock());
  }
  EXPECT_TRUE(a.TryLock());
  a.Unlock();
}

TEST(GlobalLock, ExcludesAnotherProcess) {
  const std::string name = Unique("kelvfork");
  SemCleanup cleanup(name);
  CGlobalLock parent(name.c_str());
  ASSERT_TRUE(parent.TryLock());
  int tried[2];
  // The pipe has to exist before the fork so that both processes hold its ends.
  ASSERT_EQ(::pipe(tried), 0);
  const pid_t child = ::fork();
  // Failed expectations in the child wouldn't reach the parent's results, so the exit code carries
  // the outcome. _exit also skips the child's copy of the cleanup object, which would unlink the
  // name while the parent still uses it.
  if (child == 0) {
    CGlobalLock other(name.c_str());
    const bool blocked = !other.Lock(30);
    const char done = 1;
    const bool told = ::write(tried[1], &done, 1) == 1;  // the parent unlocks once it hears this
    const bool later = other.Lock(5000);
    if (later) other.Unlock();
    ::_exit(blocked && told && later ? 0 : 1);
  }
  char done = 0;
  ASSERT_EQ(::read(tried[0], &done, 1), 1);  // the child's first attempt has timed out
  ::close(tried[0]);
  ::close(tried[1]);
  parent.Unlock();
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ProcessLock, RecursiveAndExclusive) {
  GenICam::CLock lock;
  lock.Lock();
  EXPECT_TRUE(lock.TryLock());
  // Starts as true, so a false afterwards shows that the other thread ran and was turned away.
  bool otherGot = true;
  std::thread([&] { otherGot = lock.TryLock(); }).join();
  EXPECT_FALSE(otherGot);
  lock.Unlock();
  lock.Unlock();
}

// ThreadSanitizer reports (and aborts on) any unlock from a thread that does not own the mutex, even one the
// mutex refuses, so this check runs in every build but that one.
#if defined(__SANITIZE_THREAD__)
#define KELV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELV_THREAD_SANITIZER 1
#endif
#endif

TEST(ProcessLock, UnlockFromAnotherThreadIsRefused) {
#ifdef KELV_THREAD_SANITIZER
  GTEST_SKIP() << "a refused foreign unlock is itself a ThreadSanitizer report";
#else
  GenICam::CLock lock;
  lock.Lock();
  std::thread([&] {
    auto e = kelvtest::ExpectRaise([&] { lock.Unlock(); }, GENICAM_ERR_RUN_TIME, "Unlock");
    EXPECT_STREQ(e.GetErrorMessage(), "GenICam::RuntimeException Mutex::unlock()= Operation not permitted");
  }).join();
  EXPECT_TRUE(lock.TryLock());  // still held by this thread, once more recursively
  lock.Unlock();
  lock.Unlock();
#endif
}

TEST(GenApiLock, OwnedAndBorrowed) {
  GenApi::CLock owned;
  owned.Lock();
  EXPECT_TRUE(owned.TryLock());  // recursive
  owned.Unlock();
  owned.Unlock();
  struct Counting {
    int locks = 0, unlocks = 0;
    void Lock() { ++locks; }
    void Unlock() { ++unlocks; }
    bool TryLock() { return true; }
  } engine;
  // The adapter works on this same engine object, so the counters show what was forwarded.
  detail::LockableAdapter<Counting> adapter(engine);
  {
    auto borrowed = detail::BorrowLock(adapter);
    // Declared after the borrowed lock and so destroyed before it. One lock and one unlock in
    // total show that borrowing by itself takes nothing.
    detail::ScopedLock scoped(*borrowed);
  }
  EXPECT_EQ(engine.locks, 1);
  EXPECT_EQ(engine.unlocks, 1);
}

}  // namespace
