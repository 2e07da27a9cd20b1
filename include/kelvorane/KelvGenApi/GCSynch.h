#pragma once
// Locks of the GenICam layer.
//  GenICam::CLock        a recursive mutex for the threads of one process;
//  GenICam::CGlobalLock  a lock shared between processes (a named POSIX semaphore whose name is
//                        derived from the caller's name). Not recursive.
// Failures raise Kelvorane::Exception -2004.

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "GCString.h"
#include "../KelvoraneDefs.h"

namespace Kelvorane {
namespace GenICam {

class KELVORANE_API CLock {
 public:
  CLock();
  ~CLock();
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;

  bool TryLock();  // true when taken (also by the thread that holds it)
  void Lock();
  void Unlock();  // one level; a thread that does not hold it gets -2004

 private:
  pthread_mutex_t m_mtx;
};

class KELVORANE_API CGlobalLock {
 public:
  explicit CGlobalLock(const char* name);  // null counts as empty
  explicit CGlobalLock(const gcstring& name);
  // Releases what this object still holds, then closes the semaphore (which stays in the
  // system for other users).
  ~CGlobalLock();
  CGlobalLock(const CGlobalLock&) = delete;
  CGlobalLock& operator=(const CGlobalLock&) = delete;

  bool IsValid() const;
  // Waits at most timeout milliseconds (measured on a monotonic clock); 0 makes one attempt.
  bool Lock(unsigned int timeout);
  bool TryLock();
  void Unlock();
  // Computes the semaphore's name: "/" + length % 256 ("%02x") + 64-bit hash ("%016llx") +
  // the first 11 characters of the name.
  void HashSemName(const gcstring& name);

 private:
  void Open(const gcstring& callerName);

  gcstring m_semName;
  struct Impl;  // the open semaphore; null when it could not be opened
  Impl* m_pImpl;
  std::atomic<int64_t> m_DebugCount;
};

}  // namespace GenICam
}  // namespace Kelvorane
