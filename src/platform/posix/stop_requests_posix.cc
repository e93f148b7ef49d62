#include <pthread.h>
#include <signal.h>

#include <thread>

#include "platform/platform.h"

namespace vlm::platform {

void WatchStopRequests(std::function<void(int)> on_stop) {
  // Blocked in every thread started after this one, so only sigwait sees them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, on_stop = std::move(on_stop)] {
    int sig = 0;
    sigwait(&set, &sig);
    on_stop(sig);
  }).detach();
}

}  // namespace vlm::platform
