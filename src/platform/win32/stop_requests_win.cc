#include <windows.h>

#include <atomic>

#include "platform/platform.h"

namespace vlm::platform {
namespace {

std::function<void(int)> g_on_stop;
std::atomic<bool> g_stopping{false};

// The system calls this on a thread of its own; the process ends when it returns from a
// close event, so the callback runs here, before that.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (g_stopping.exchange(true)) return TRUE;
  if (g_on_stop) g_on_stop(event == CTRL_C_EVENT ? 2 : 15);
  return TRUE;
}

}  // namespace

void WatchStopRequests(std::function<void(int)> on_stop) {
  g_on_stop = std::move(on_stop);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

}  // namespace vlm::platform
