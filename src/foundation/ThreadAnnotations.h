#pragma once
// Clang's thread-safety analysis (-Wthread-safety): which lock guards which member, checked when the
// code compiles. The library's counted mutexes (LockCheck.h) are capabilities, its scoped locks
// (LockGuard, UniqueLock) acquire and release them, and a member that a lock guards says so with
// KELV_GUARDED_BY; a function that expects its caller to hold a lock says KELV_REQUIRES. Other
// compilers see nothing.

#if defined(__clang__)
#define KELV_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KELV_THREAD_ANNOTATION(x)
#endif

#define KELV_CAPABILITY(name) KELV_THREAD_ANNOTATION(capability(name))
#define KELV_SCOPED_CAPABILITY KELV_THREAD_ANNOTATION(scoped_lockable)
#define KELV_GUARDED_BY(lock) KELV_THREAD_ANNOTATION(guarded_by(lock))
#define KELV_PT_GUARDED_BY(lock) KELV_THREAD_ANNOTATION(pt_guarded_by(lock))
#define KELV_REQUIRES(...) KELV_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define KELV_ACQUIRE(...) KELV_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define KELV_RELEASE(...) KELV_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define KELV_TRY_ACQUIRE(...) KELV_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define KELV_EXCLUDES(...) KELV_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define KELV_RETURN_CAPABILITY(lock) KELV_THREAD_ANNOTATION(lock_returned(lock))
#define KELV_NO_THREAD_SAFETY_ANALYSIS KELV_THREAD_ANNOTATION(no_thread_safety_analysis)
