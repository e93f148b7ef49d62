#include "base/thread_checker.h"

#include <cstdio>
#include <cstdlib>

namespace vlm::base {

bool ThreadChecker::CalledOnValidThread() const {
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id owner = owner_.load(std::memory_order_relaxed);
  if (owner == self) return true;
  // Unbound: the first caller becomes the owner; two first callers race and one loses.
  if (owner == std::thread::id() &&
      owner_.compare_exchange_strong(owner, self, std::memory_order_relaxed))
    return true;
  return owner == self;
}

void ThreadCheckFailed(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: called on a thread that does not own %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace vlm::base
