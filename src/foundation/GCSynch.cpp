#include <kelvorane/KelvGenApi/GCSynch.h>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <kelvorane/KelvGenApi/Lock.h>
#include "foundation/Lockable.h"
#include "foundation/ThrowPath.h"

KELV_SOURCE_UNIT("GenApi/GCSynch");

namespace Kelvorane::GenICam {

namespace {
std::string SystemErrorText(int error) {
  char buffer[256];
  // GNU strerror_r returns the text (possibly not in buffer).
  return std::string(strerror_r(error, buffer, sizeof buffer));
}

}  // namespace

// ---- CLock: recursive mutex ----------------------------------------------------------------

CLock::CLock() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m_mtx, &attr);
  pthread_mutexattr_destroy(&attr);
}

CLock::~CLock() { pthread_mutex_destroy(&m_mtx); }

bool CLock::TryLock() {
  const int rc = pthread_mutex_trylock(&m_mtx);
  if (rc == 0) return true;
  if (rc == EBUSY) return false;
  KELV_THROW(GENICAM_ERR_RUN_TIME, "TryLock", "GenICam::RuntimeException CLock::TryLock()= " + SystemErrorText(rc));
}

void CLock::Lock() {
  const int rc = pthread_mutex_lock(&m_mtx);
  if (rc != 0) {
    KELV_THROW(GENICAM_ERR_RUN_TIME, "Lock", "GenICam::RuntimeException CLock::Lock()= " + SystemErrorText(rc));
  }
}

void CLock::Unlock() {
  const int rc = pthread_mutex_unlock(&m_mtx);
  if (rc != 0) {
    KELV_THROW(GENICAM_ERR_RUN_TIME, "Unlock", "GenICam::RuntimeException Mutex::unlock()= " + SystemErrorText(rc));
  }
}

// ---- CGlobalLock: named semaphore --------------------------------------------------------

struct CGlobalLock::Impl {
  sem_t* semaphore;
};

CGlobalLock::CGlobalLock(const char* name) : CGlobalLock(gcstring(name)) {}

CGlobalLock::CGlobalLock(const gcstring& name) : m_pImpl(nullptr), m_DebugCount(0) {
  HashSemName(name);
  Open(name);
}

void CGlobalLock::HashSemName(const gcstring& name) {
  uint64_t hash = 5381;
  for (const char* p = name.c_str(); *p != '\0'; ++p) {
    const auto widened = static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(*p)));
    hash = (hash * 33) ^ widened;
  }
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "/%02x%016llx", static_cast<unsigned>(name.length() % 256),
                static_cast<unsigned long long>(hash));
  m_semName = gcstring(prefix) + name.substr(0, 11);
}

void CGlobalLock::Open(const gcstring& callerName) {
  // The process's umask is left alone: a semaphore this call creates gets its mode 0777
  // afterwards, so other users can share it; an existing one is opened as it is.
  const char* semName = m_semName.c_str();
  sem_t* sem = SEM_FAILED;
  for (int attempt = 0; attempt < 3 && sem == SEM_FAILED; ++attempt) {
    sem = sem_open(semName, O_CREAT | O_EXCL, 0600, 1);
    if (sem != SEM_FAILED) {
      const std::string file = std::string("/dev/shm/sem.") + (semName + 1);
      ::chmod(file.c_str(), 0777);
      break;
    }
    if (errno != EEXIST) break;
    sem = sem_open(semName, 0);
    if (sem == SEM_FAILED && errno != ENOENT) break;  // ENOENT: removed meanwhile, create again
  }
  if (sem == SEM_FAILED) {
    KELV_THROW(GENICAM_ERR_RUN_TIME, "CGlobalLock",
               std::string("GenICam::RuntimeException Could not create named semaphore= ") + callerName.c_str());
  }
  m_pImpl = new Impl{sem};
}

CGlobalLock::~CGlobalLock() {
  if (m_pImpl == nullptr) return;
  // A holder that goes away releases what it holds; otherwise the persistent semaphore would
  // stay taken for every process until the system restarts.
  const int64_t held = m_DebugCount.exchange(0);
  if (held > 0) {
    KELV_REPORT_WARNING(GENICAM_ERR_RUN_TIME, "~CGlobalLock",
                        "GenICam::RuntimeException= Named semaphore still held, released");
    for (int64_t i = 0; i < held; ++i) sem_post(m_pImpl->semaphore);
  }
  if (sem_close(m_pImpl->semaphore) != 0) {
    KELV_REPORT_ERROR(GENICAM_ERR_RUN_TIME, "~CGlobalLock",
                      "GenICam::RuntimeException= Could not close a named semaphore");
  }
  delete m_pImpl;
}

bool CGlobalLock::IsValid() const { return m_pImpl != nullptr; }

bool CGlobalLock::Lock(unsigned int timeout) {
  if (m_pImpl == nullptr) return false;
  sem_t* semaphore = m_pImpl->semaphore;
  if (timeout == 0) {
    if (sem_trywait(semaphore) != 0) return false;
    ++m_DebugCount;
    return true;
  }
  // Sleeps in the kernel until the semaphore is posted or the deadline on the monotonic clock
  // passes (a change of the wall clock neither shortens nor stretches the wait).
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(timeout / 1000);
  deadline.tv_nsec += static_cast<long>(timeout % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    ++deadline.tv_sec;
    deadline.tv_nsec -= 1000000000L;
  }
  for (;;) {
    if (sem_clockwait(semaphore, CLOCK_MONOTONIC, &deadline) == 0) {
      ++m_DebugCount;
      return true;
    }
    if (errno != EINTR) return false;  // ETIMEDOUT, or a semaphore that cannot be waited on
  }
}

bool CGlobalLock::TryLock() { return Lock(0); }

void CGlobalLock::Unlock() {
  if (m_pImpl == nullptr || sem_post(m_pImpl->semaphore) != 0) {
    KELV_THROW(GENICAM_ERR_RUN_TIME, "Unlock", "GenICam::RuntimeException= Could not unlock a named semaphore");
  }
  --m_DebugCount;
}

}  // namespace Kelvorane::GenICam

// ---- GenApi::CLock -----------------------------------------------------------------------

namespace Kelvorane::GenApi {

// The lock in use: a lock of its own (owned set) or a borrowed one that outlives this object.
struct CLock::Impl {
  std::unique_ptr<detail::ILockable> owned;
  detail::ILockable* target;
};

CLock::CLock() : m_pImpl(nullptr) {
  auto own = std::make_unique<detail::RecursiveLockable>();
  detail::ILockable* target = own.get();
  m_pImpl = new Impl{std::move(own), target};
}
CLock::CLock(void* lock) : m_pImpl(new Impl{nullptr, static_cast<detail::ILockable*>(lock)}) {}
CLock::~CLock() { delete m_pImpl; }
bool CLock::TryLock() { return m_pImpl->target->TryLock(); }
void CLock::Lock() { m_pImpl->target->Lock(); }
void CLock::Unlock() { m_pImpl->target->Unlock(); }

}  // namespace Kelvorane::GenApi
