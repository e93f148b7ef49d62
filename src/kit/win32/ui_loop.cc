/*
 * Runs tasks posted from any thread on the thread that built the loop, through a hidden
 * message-only window. PostTask and PostDelayedTask queue work under the mutex and post a wake
 * message only when none is pending. Proc sends that message, and the loop's timer tick, to
 * RunDue. RunDue takes the ready tasks and every delayed task now due, runs them outside the lock,
 * and then sets the one timer for the earliest deadline left. Quit posts a message that ends Run's
 * GetMessageW loop.
 */
#include "kit/win32/ui_loop.h"

#include <algorithm>

namespace vlm::kit::win32 {
namespace {

constexpr UINT kMsgWake = WM_APP + 1;
constexpr UINT kMsgQuit = WM_APP + 2;
constexpr UINT_PTR kTimerId = 1;
// Set by the most recently built loop; a destructor clears it only while it still points at that
// loop.
UiLoop* g_current = nullptr;

}  // namespace

UiLoop::UiLoop() : thread_(GetCurrentThreadId()) {
  static const wchar_t* kClass = L"VlmUiLoop";
  // The class is registered on the first construction in the process; later loops reuse it.
  static bool registered = [] {
    WNDCLASSEXW wc{sizeof wc};
    wc.lpfnWndProc = &UiLoop::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  // With HWND_MESSAGE the window is never shown, and its messages go to the queue of the
  // constructing thread, so tasks run there.
  hwnd_ = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Proc finds the loop through GWLP_USERDATA; messages that arrive before this call see null and
  // go to DefWindowProcW.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  g_current = this;
}

UiLoop::~UiLoop() {
  if (g_current == this) g_current = nullptr;
  if (hwnd_) {
    // Clearing the pointer first sends any message that arrives during destruction to
    // DefWindowProcW.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

UiLoop* UiLoop::Current() { return g_current; }

void UiLoop::PostTask(base::Task task) {
  std::lock_guard<std::mutex> lock(mu_);
  ready_.push_back(std::move(task));
  // Coalesces wake-ups: ten posts before the UI thread wakes produce one kMsgWake. RunDue clears
  // the flag under the same lock before it swaps, so a post after the swap sends a new wake.
  if (!wakePending_) {
    wakePending_ = true;
    PostMessageW(hwnd_, kMsgWake, 0, 0);
  }
}

void UiLoop::PostDelayedTask(base::Task task, base::Duration delay) {
  if (delay <= base::Duration::zero()) return PostTask(std::move(task));
  std::lock_guard<std::mutex> lock(mu_);
  // order_ breaks ties. Delayed::operator< inverts both comparisons, so the queue's top is the
  // earliest due time, and for equal times the earliest posted task.
  delayed_.push({std::chrono::steady_clock::now() + delay, order_++, std::move(task)});
  // The timer belongs to the UI thread: it re-arms when the wake-up arrives.
  if (!wakePending_) {
    wakePending_ = true;
    PostMessageW(hwnd_, kMsgWake, 0, 0);
  }
}

void UiLoop::Quit() { PostMessageW(hwnd_, kMsgQuit, 0, 0); }

void UiLoop::Run() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void UiLoop::RunDue() {
  std::vector<base::Task> now;
  {
    std::lock_guard<std::mutex> lock(mu_);
    wakePending_ = false;
    now.swap(ready_);
    auto t = std::chrono::steady_clock::now();
    while (!delayed_.empty() && delayed_.top().due <= t) {
      // top() is const; the cast lets the task be moved out just before pop() drops the emptied
      // entry.
      now.push_back(std::move(const_cast<Delayed&>(delayed_.top()).task));
      delayed_.pop();
    }
  }
  // Running without the lock lets tasks post more work. That work lands in the queues and sends a
  // fresh wake.
  for (auto& task : now)
    if (task) task();
  // Recomputed after the tasks ran, because they may have added an earlier deadline.
  ArmTimer();
}

void UiLoop::ArmTimer() {
  std::lock_guard<std::mutex> lock(mu_);
  if (delayed_.empty()) {
    KillTimer(hwnd_, kTimerId);
    return;
  }
  auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(delayed_.top().due - std::chrono::steady_clock::now());
  // A deadline already past (for example, −5 ms) becomes USER_TIMER_MINIMUM. Reusing kTimerId
  // replaces the previous timer instead of adding another.
  SetTimer(hwnd_, kTimerId, static_cast<UINT>(std::clamp<long long>(wait.count(), USER_TIMER_MINIMUM, 0x7ffffff0)),
           nullptr);
}

LRESULT CALLBACK UiLoop::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<UiLoop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) {
    if (msg == kMsgWake || (msg == WM_TIMER && wp == kTimerId)) {
      self->RunDue();
      return 0;
    }
    if (msg == kMsgQuit) {
      // PostQuitMessage makes GetMessageW return 0, which ends Run.
      PostQuitMessage(0);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace vlm::kit::win32
