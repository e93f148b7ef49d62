/*
 * Turns console control events into a manual-reset event plus a stored number, 2 for Ctrl+C and 15
 * for every other event, which the waiter returns.
 */
#include <windows.h>

#include <atomic>

#include "stop_signal.h"

namespace korv {
namespace {

HANDLE g_stop = nullptr;
std::atomic<int> g_signal{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  g_signal = event == CTRL_C_EVENT ? 2 : 15;
  SetEvent(g_stop);
  return TRUE;
}

}  // namespace

void PrepareStopSignals() {
  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int WaitForStopSignal() {
  WaitForSingleObject(g_stop, INFINITE);
  return g_signal;
}

}  // namespace korv
