#pragma once

#include <atomic>
#include <thread>

namespace vlm::base {

// Says which thread owns an object and lets its entry points assert it, like a sequence
// checker: the first call binds the checker to the calling thread, later calls must come
// from that thread. Detach() forgets the owner, for an object whose owning thread is
// started anew (the worker at each launcher start, a test after the previous one).
//
// The checks are on in builds without NDEBUG and in the ThreadSanitizer build; a failed
// check names the place and aborts.
class ThreadChecker {
 public:
  bool CalledOnValidThread() const;
  void Detach() { owner_.store(std::thread::id(), std::memory_order_relaxed); }

 private:
  mutable std::atomic<std::thread::id> owner_{};
};

[[noreturn]] void ThreadCheckFailed(const char* file, int line, const char* what);

}  // namespace vlm::base

#if !defined(NDEBUG) || defined(VLM_THREAD_CHECKS)
#define VLM_CHECK_THREAD(checker)                                                     \
  do {                                                                                \
    if (!(checker).CalledOnValidThread())                                             \
      ::vlm::base::ThreadCheckFailed(__FILE__, __LINE__, #checker);                   \
  } while (false)
#else
#define VLM_CHECK_THREAD(checker) \
  do {                            \
  } while (false)
#endif
