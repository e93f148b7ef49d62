/*
 * Blocks SIGTERM and SIGINT in the calling thread so threads started later inherit the mask, then
 * collects them synchronously with sigwait.
 */
#include <pthread.h>
#include <signal.h>

#include "stop_signal.h"

namespace korv {
namespace {
sigset_t g_signals;
}

void PrepareStopSignals() {
  sigemptyset(&g_signals);
  sigaddset(&g_signals, SIGTERM);
  sigaddset(&g_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &g_signals, nullptr);
}

int WaitForStopSignal() {
  int sig = 0;
  sigwait(&g_signals, &sig);
  return sig;
}

}  // namespace korv
