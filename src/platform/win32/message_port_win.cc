// Window messages between processes, the Windows way: every port is a hidden top-level
// window on a thread of its own. Each marker is a window property holding the window's own
// handle, and a port opened with more than one marker takes the last as its class name,
// so a window can also be found by class as the game's is. Copy-data records travel as
// WM_COPYDATA with the record's kind in dwData.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "platform/platform.h"
#include "platform/win32/win32_util.h"

namespace vlm::platform {
namespace {

using win32::Wide;

constexpr uint32_t kMaxPayload = 16u << 20;
constexpr wchar_t kDefaultClass[] = L"VlmMessagePort";
// When the window was made, on the system-wide performance counter: windows list oldest
// first whatever their place in the z-order.
constexpr wchar_t kBornProperty[] = L"_VLM_PORT_BORN";

struct PortState {
  MessagePort::Handler handler;
  std::vector<std::wstring> markers;
};

HWND ToHwnd(WindowHandle h) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(h)); }
WindowHandle FromHwnd(HWND h) { return static_cast<WindowHandle>(reinterpret_cast<uintptr_t>(h)); }

int64_t CallHandler(PortState* state, const WindowMessage& m) {
  try {
    return state->handler ? state->handler(m) : 0;
  } catch (...) {
    return 0;
  }
}

LRESULT CALLBACK PortProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* state = reinterpret_cast<PortState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_DESTROY) {
    if (state)
      for (const auto& m : state->markers) RemovePropW(hwnd, m.c_str());
    RemovePropW(hwnd, kBornProperty);
    PostQuitMessage(0);
    return 0;
  }
  if (state && msg == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (!cds || cds->cbData > kMaxPayload || (cds->cbData && !cds->lpData)) return 0;
    WindowMessage m;
    m.msg = kMsgCopyData;
    m.wparam = static_cast<uint64_t>(wparam);
    m.lparam = static_cast<int64_t>(cds->dwData);
    m.payload.assign(static_cast<const char*>(cds->lpData), cds->cbData);
    return static_cast<LRESULT>(CallHandler(state, m));
  }
  // The protocol's own numbers; system messages keep their default handling.
  if (state && msg >= WM_USER && msg <= 0xFFFF) {
    WindowMessage m{msg, static_cast<uint64_t>(wparam), static_cast<int64_t>(lparam), {}};
    return static_cast<LRESULT>(CallHandler(state, m));
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

bool RegisterPortClass(const std::wstring& name) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PortProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = name.c_str();
  return RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Runs the window's thread: creates the window, reports it, then serves its messages
// until the window is destroyed.
void RunPort(std::shared_ptr<PortState> state, std::wstring class_name,
             std::promise<HWND> created) {
  HWND hwnd = nullptr;
  if (RegisterPortClass(class_name))
    hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, class_name.c_str(), class_name.c_str(), WS_POPUP, 0, 0,
                           0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (hwnd) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    bool ok = SetPropW(hwnd, kBornProperty, reinterpret_cast<HANDLE>(now.QuadPart));
    for (const auto& m : state->markers) ok = ok && SetPropW(hwnd, m.c_str(), hwnd);
    if (!ok) {
      DestroyWindow(hwnd);
      hwnd = nullptr;
    } else {
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.get()));
    }
  }
  created.set_value(hwnd);
  if (!hwnd) return;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

class Win32MessagePort : public MessagePort {
 public:
  Win32MessagePort(HWND hwnd, std::thread thread) : hwnd_(hwnd), thread_(std::move(thread)) {}
  ~Win32MessagePort() override {
    // The window belongs to its own thread: ask it to close, then wait for that thread,
    // unless the handler itself closes the port.
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
  WindowHandle handle() const override { return FromHwnd(hwnd_); }

 private:
  HWND hwnd_;
  std::thread thread_;
};

struct Found {
  int64_t born;
  size_t order;  // place in the z-order, newest on top
  HWND hwnd;
};

struct EnumContext {
  std::wstring marker;
  std::vector<Found> found;
  size_t seen = 0;
};

BOOL CALLBACK CollectMarked(HWND hwnd, LPARAM lparam) {
  auto* ctx = reinterpret_cast<EnumContext*>(lparam);
  size_t order = ctx->seen++;
  bool marked = GetPropW(hwnd, ctx->marker.c_str()) == hwnd;
  if (!marked) {
    wchar_t cls[256];
    int n = GetClassNameW(hwnd, cls, 256);
    marked = n > 0 && ctx->marker == std::wstring(cls, static_cast<size_t>(n));
  }
  if (marked)
    ctx->found.push_back({reinterpret_cast<int64_t>(GetPropW(hwnd, kBornProperty)), order, hwnd});
  return TRUE;
}

bool ValidMarker(const std::string& marker) { return !marker.empty() && marker.size() < 256; }

}  // namespace

std::unique_ptr<MessagePort> MessagePort::Open(const std::vector<std::string>& markers,
                                               Handler handler) {
  for (const auto& m : markers)
    if (!ValidMarker(m)) return nullptr;
  auto state = std::make_shared<PortState>();
  state->handler = std::move(handler);
  for (const auto& m : markers) state->markers.push_back(Wide(m));
  std::wstring class_name = markers.size() > 1 ? Wide(markers.back()) : kDefaultClass;
  std::promise<HWND> created;
  std::future<HWND> result = created.get_future();
  std::thread thread(RunPort, state, class_name, std::move(created));
  HWND hwnd = result.get();
  if (!hwnd) {
    thread.join();
    return nullptr;
  }
  return std::make_unique<Win32MessagePort>(hwnd, std::move(thread));
}

std::vector<WindowHandle> FindMarkedWindows(const std::string& marker) {
  std::vector<WindowHandle> result;
  if (!ValidMarker(marker)) return result;
  EnumContext ctx;
  ctx.marker = Wide(marker);
  EnumWindows(CollectMarked, reinterpret_cast<LPARAM>(&ctx));
  // Ours by their birth; others (no birth mark) before them, bottom of the z-order first.
  std::sort(ctx.found.begin(), ctx.found.end(), [](const Found& a, const Found& b) {
    if (a.born != b.born) return a.born < b.born;
    return a.order > b.order;
  });
  for (const auto& f : ctx.found) result.push_back(FromHwnd(f.hwnd));
  return result;
}

bool IsWindowAlive(WindowHandle window) { return window != 0 && IsWindow(ToHwnd(window)); }

std::optional<int64_t> SendWindowMessage(WindowHandle window, const WindowMessage& message,
                                         int timeout_ms) {
  HWND hwnd = ToHwnd(window);
  if (window == 0 || !IsWindow(hwnd) || message.payload.size() > kMaxPayload) return std::nullopt;
  UINT timeout = static_cast<UINT>(std::max(timeout_ms, 1));
  DWORD_PTR answer = 0;
  LRESULT ok;
  if (message.msg == kMsgCopyData) {
    COPYDATASTRUCT cds{};
    cds.dwData = static_cast<ULONG_PTR>(message.lparam);
    cds.cbData = static_cast<DWORD>(message.payload.size());
    cds.lpData = const_cast<char*>(message.payload.data());
    ok = SendMessageTimeoutW(hwnd, WM_COPYDATA, static_cast<WPARAM>(message.wparam),
                             reinterpret_cast<LPARAM>(&cds), SMTO_ABORTIFHUNG, timeout, &answer);
  } else {
    ok = SendMessageTimeoutW(hwnd, message.msg, static_cast<WPARAM>(message.wparam),
                             static_cast<LPARAM>(message.lparam), SMTO_ABORTIFHUNG, timeout,
                             &answer);
  }
  if (!ok) return std::nullopt;
  return static_cast<int64_t>(answer);
}

bool PostWindowMessage(WindowHandle window, const WindowMessage& message) {
  // The system copies a record only for a sent WM_COPYDATA; it cannot be posted.
  if (message.msg == kMsgCopyData) return SendWindowMessage(window, message, 2000).has_value();
  if (window == 0) return false;
  return PostMessageW(ToHwnd(window), message.msg, static_cast<WPARAM>(message.wparam),
                      static_cast<LPARAM>(message.lparam));
}

}  // namespace vlm::platform
