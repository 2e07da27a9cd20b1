#pragma once
// Kelvorane::GenApi::CLock: the lock of a node map, and of the library's process-wide settings.
// It either owns a recursive lock of its own (default constructor) or stands for an existing
// lock that outlives it (CLock(void*), used by node maps for their engine lock).

#include "../KelvoraneDefs.h"

namespace Kelvorane {
namespace GenApi {

class KELVORANE_API CLock {
 public:
  CLock();
  explicit CLock(void* lock);  // borrowed, never deleted
  ~CLock();
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;

  bool TryLock();
  void Lock();
  void Unlock();

 private:
  struct Impl;  // the lock behind this object: its own, or the borrowed one
  Impl* m_pImpl;
};

}  // namespace GenApi
}  // namespace Kelvorane
