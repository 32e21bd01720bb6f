// Marks for ThreadSanitizer where one thread hands data to another through
// a synchronisation it cannot see: Qt's event queue and atomics are inside
// Qt, which is not built with it. Release on an address orders everything
// the thread did before it ahead of whatever a thread does after an Acquire
// on the same address. In every other build these do nothing.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define BRIO_THREAD_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRIO_THREAD_CHECKS 1
#endif
#endif

#ifdef BRIO_THREAD_CHECKS
extern "C" void __tsan_acquire(void *AAddress);
extern "C" void __tsan_release(void *AAddress);
#endif

namespace ThreadChecks {
inline void Release([[maybe_unused]] const void *AAddress) {
#ifdef BRIO_THREAD_CHECKS
  __tsan_release(const_cast<void *>(AAddress));
#endif
}
inline void Acquire([[maybe_unused]] const void *AAddress) {
#ifdef BRIO_THREAD_CHECKS
  __tsan_acquire(const_cast<void *>(AAddress));
#endif
}
} // namespace ThreadChecks
