// The kit's windows on Win32: layered, frameless top-level windows that the kit paints
// whole into a DIB section, handed to the system with per-pixel alpha (shadows and
// rounded corners stay transparent).

#include <windows.h>
#include <commctrl.h>
#include <windowsx.h>

#include <cmath>
#include <memory>

#include "kit/global_manager.h"
#include "kit/native_window.h"
#include "kit/win32/dib.h"
#include "kit/win32/surface_canvas.h"
#include "kit/win32/ui_loop.h"
#include "platform/win32/win32_util.h"

namespace vlm::kit {
namespace win32 {
namespace {

// Private messages the window posts to itself. kMsgRepaint lets all Update calls made in one turn
// end in a single Render. kMsgDestroy makes DestroyLater's DestroyWindow run from the message loop
// rather than from inside the caller.
constexpr wchar_t kWindowClass[] = L"VlmKitWindow";
constexpr UINT kMsgRepaint = WM_APP + 10;
constexpr UINT kMsgDestroy = WM_APP + 11;
// Timer id for the tooltip. The pointer must rest this many milliseconds, with no WM_MOUSEMOVE at
// a new position, before the kit is asked for text.
constexpr UINT_PTR kTooltipTimer = 7;
constexpr UINT kTooltipDelayMs = 600;

using platform::win32::Wide;

using platform::win32::Narrow;

// Scale is the screen's horizontal DPI over 96, so 144 dpi gives 1.5. It falls back to 1.0 when no
// screen DC is available or the DPI is not positive. Each window reads it once, in its
// constructor.
double SystemScale() {
  HDC dc = GetDC(nullptr);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

// Maps virtual keys to the kit's keys, with Shift+Tab becoming kBacktab. Every other key is
// kOther, which Key() drops, so printable characters reach the kit only through WM_CHAR.
Key KeyOf(WPARAM vk, bool shift) {
  switch (vk) {
    case VK_ESCAPE: return Key::kEscape;
    case VK_TAB: return shift ? Key::kBacktab : Key::kTab;
    case VK_RETURN: return Key::kReturn;
    case VK_SPACE: return Key::kSpace;
    case VK_BACK: return Key::kBackspace;
    case VK_DELETE: return Key::kDelete;
    case VK_LEFT: return Key::kLeft;
    case VK_RIGHT: return Key::kRight;
    case VK_UP: return Key::kUp;
    case VK_DOWN: return Key::kDown;
    case VK_HOME: return Key::kHome;
    case VK_END: return Key::kEnd;
    case VK_PRIOR: return Key::kPageUp;
    case VK_NEXT: return Key::kPageDown;
    default: return Key::kOther;
  }
}

// Copies the image's premultiplied pixels into a 32-bit DIB and pairs it with a 1-bit mask of the
// same size to build the icon. Returns null for a null image, or when the DIB or the icon can't be
// made. The caller owns the returned icon.
HICON IconOf(const Image& image) {
  if (image.isNull()) return nullptr;
  Dib color;
  if (!color.Resize(image.size())) return nullptr;
  std::copy(image.pixels(), image.pixels() + static_cast<size_t>(image.width()) * image.height(), color.surface().bits);
  HBITMAP mask = CreateBitmap(image.width(), image.height(), 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, color.bitmap()};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  return icon;
}

// Each instance owns one HWND, and Proc finds the instance through GWLP_USERDATA. Its life ends
// either in the destructor or, after DestroyLater, by deleting itself in WM_NCDESTROY.
class Win32Window : public NativeWindow {
 public:
  Win32Window(NativeWindowDelegate* delegate, NativeWindowKind kind)
      : delegate_(delegate), kind_(kind), scale_(SystemScale()) {
    // The function-local static registers the shared class only on the first construction.
    // CS_DBLCLKS is what makes WM_LBUTTONDBLCLK arrive at all.
    static bool registered = [] {
      WNDCLASSEXW wc{sizeof wc};
      wc.style = CS_DBLCLKS;
      wc.lpfnWndProc = &Win32Window::Proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      wc.lpszClassName = kWindowClass;
      return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
    // Every kind is a layered popup with no system frame, so Render supplies every pixel. kNormal
    // gets a taskbar button and a system menu. kNoActivatePopup never takes activation and stays
    // topmost. kDropDown stays topmost and hides itself when it loses activation (see
    // WM_ACTIVATE).
    DWORD ex = WS_EX_LAYERED;
    DWORD style = WS_POPUP;
    switch (kind) {
      case NativeWindowKind::kNormal:
        ex |= WS_EX_APPWINDOW;
        style |= WS_SYSMENU | WS_MINIMIZEBOX;
        break;
      case NativeWindowKind::kNoActivatePopup:
        ex |= WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
        break;
      case NativeWindowKind::kDropDown:
        ex |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
        break;
    }
    hwnd_ = CreateWindowExW(ex, kWindowClass, L"", style, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr),
                            nullptr);
    // Messages sent during CreateWindowExW arrive before this pointer is stored, so Proc hands
    // them to DefWindowProcW.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }

  ~Win32Window() override {
    if (hwnd_) {
      // Unhooking first keeps the messages DestroyWindow sends, WM_NCDESTROY included, away from
      // this object while it is being destroyed. That also keeps the self-delete path in Handle
      // from running.
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      DestroyWindow(hwnd_);
    }
    if (icon_) DestroyIcon(icon_);
  }

  void SetTitle(const std::string& title) override { SetWindowTextW(hwnd_, Wide(title).c_str()); }
  void SetOwner(NativeWindow* owner) override {
    // On a top-level window, GWLP_HWNDPARENT sets the owner, not a parent: the window stays above
    // its owner. Passing null clears the owner.
    SetWindowLongPtrW(hwnd_, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner ? owner->Handle() : nullptr));
  }
  void SetIcon(const Image& image) override {
    HICON icon = IconOf(image);
    if (!icon) return;
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    // The old icon is destroyed only after the window holds the new one, and both big and small
    // slots use the same handle.
    if (icon_) DestroyIcon(icon_);
    icon_ = icon;
  }
  void SetMinimumSize(Size size) override { minimum_ = size; }
  Rect Geometry() const override {
    RECT r{};
    GetWindowRect(hwnd_, &r);
    // GetWindowRect gives device pixels, which are converted to logical here. At 1.5, a window 300
    // device pixels wide reports 200.
    return {Logical(r.left), Logical(r.top), Logical(r.right - r.left), Logical(r.bottom - r.top)};
  }
  void Move(Point p) override {
    SetWindowPos(hwnd_, nullptr, Device(p.x()), Device(p.y()), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void Resize(Size s) override {
    // The size never drops below the SetMinimumSize value or below 1x1.
    s = s.expandedTo(minimum_).expandedTo(Size(1, 1));
    SetWindowPos(hwnd_, nullptr, 0, 0, Device(s.width()), Device(s.height()),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The window has no frame, so its client origin and window origin are the same point.
  Point MapToGlobal(Point pt) const override { return Geometry().topLeft() + pt; }

  void Show(bool activate) override {
    Render();  // the first frame is there before the window is
    // A minimized window is restored rather than shown.
    if (::IsIconic(hwnd_)) {
      ShowWindow(hwnd_, SW_RESTORE);
    } else {
      ShowWindow(hwnd_, activate && kind_ != NativeWindowKind::kNoActivatePopup ? SW_SHOW : SW_SHOWNOACTIVATE);
    }
    // kNoActivatePopup is never brought forward, even when activate is true.
    if (activate && kind_ != NativeWindowKind::kNoActivatePopup) {
      SetForegroundWindow(hwnd_);
      SetActiveWindow(hwnd_);
      SetFocus(hwnd_);
    }
  }
  void Hide() override { ShowWindow(hwnd_, SW_HIDE); }
  void Minimize() override { ShowWindow(hwnd_, SW_MINIMIZE); }
  bool IsVisible() const override { return IsWindowVisible(hwnd_) && !::IsIconic(hwnd_); }
  bool IsMinimized() const override { return ::IsIconic(hwnd_); }
  bool IsActive() const override { return GetActiveWindow() == hwnd_ || GetForegroundWindow() == hwnd_; }
  void SetInputEnabled(bool enabled) override { EnableWindow(hwnd_, enabled); }
  bool InputEnabled() const override { return IsWindowEnabled(hwnd_); }

  void Update(const Rect&) override {
    // Layered windows take the whole picture at once: one repaint per turn, whatever
    // the rectangles asked for.
    if (repaintPending_) return;
    // The flag stays set until Render clears it, so further Update calls in the same turn post
    // nothing.
    repaintPending_ = true;
    PostMessageW(hwnd_, kMsgRepaint, 0, 0);
  }
  void SetHandCursor(bool hand) override {
    hand_ = hand;
    SetCursor(LoadCursorW(nullptr, hand ? IDC_HAND : IDC_ARROW));
  }
  void StartSystemMove() override {
    // Capture taken on button-down is released so the system's move loop can take the mouse.
    // SC_MOVE|HTCAPTION starts a drag as if the caption were held, and SendMessageW returns only
    // when the move ends.
    ReleaseCapture();
    SendMessageW(hwnd_, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
  }
  void Alert() override {
    // FLASHW_TIMERNOFG keeps the taskbar button flashing until the window comes to the foreground.
    FLASHWINFO info{sizeof info, hwnd_, FLASHW_TRAY | FLASHW_TIMERNOFG, 0, 0};
    FlashWindowEx(&info);
  }
  void PaintChildren(Canvas&) override {}  // no native children: the web view has no runtime here
  void* Handle() override { return hwnd_; }
  void DestroyLater() override {
    // destroyRequested_ tells the WM_NCDESTROY handler to delete this object and notify the
    // delegate.
    destroyRequested_ = true;
    PostMessageW(hwnd_, kMsgDestroy, 0, 0);
  }
  // Handlers check delegate_ before calling it, so no callback is made after this.
  void ForgetDelegate() override { delegate_ = nullptr; }

 private:
  // Rounds to nearest. At 1.25, logical 10 becomes 12.5, rounded to 13 device pixels, and
  // Logical(13) gives 10.4, rounded back to 10.
  int Device(int v) const { return scale_ == 1.0 ? v : static_cast<int>(std::lround(v * scale_)); }
  int Logical(int v) const { return scale_ == 1.0 ? v : static_cast<int>(std::lround(v / scale_)); }
  // GET_X_LPARAM keeps the sign, so positions left of or above the window stay negative while the
  // mouse is captured.
  Point LogicalPoint(LPARAM lp) const { return {Logical(GET_X_LPARAM(lp)), Logical(GET_Y_LPARAM(lp))}; }

  void Render() {
    // Clearing the flag first means an Update made during painting posts a fresh repaint.
    repaintPending_ = false;
    if (!delegate_ || !hwnd_) return;
    RECT r{};
    GetWindowRect(hwnd_, &r);
    Size size(r.right - r.left, r.bottom - r.top);
    // The DIB covers the whole window rectangle and is cleared before every paint.
    if (size.isEmpty() || !dib_.Resize(size)) return;
    dib_.Clear();
    {
      // The canvas lives in its own scope, so it is destroyed before the bitmap goes to the
      // system.
      SurfaceCanvas canvas(dib_.surface(), scale_, GlobalManager::Instance().textAntiAlias());
      delegate_->OnNativePaint(canvas);
    }
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, dib_.bitmap());
    POINT origin{0, 0};
    SIZE extent{size.width(), size.height()};
    // With constant alpha 255 and AC_SRC_ALPHA, the DIB's premultiplied per-pixel alpha alone sets
    // transparency. A null position keeps the window where it is.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(hwnd_, screen, nullptr, &extent, memory, &origin, 0, &blend, ULW_ALPHA);
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
  }

  // The tooltip: asked of the kit once the pointer rests, shown by the system's tooltip
  // control beside the pointer, gone when the pointer moves on, leaves or presses.
  void ShowTooltip() {
    // Killing the timer here keeps ShowTooltip from firing again until the pointer moves and
    // re-arms it.
    KillTimer(hwnd_, kTooltipTimer);
    std::string text = delegate_ ? delegate_->OnNativeTooltip(lastMouse_) : std::string();
    // Empty text also hides any tooltip shown earlier.
    if (text.empty()) return HideTooltip();
    if (!tip_) {
      static bool ready = [] {
        INITCOMMONCONTROLSEX init{sizeof init, ICC_WIN95_CLASSES};
        return InitCommonControlsEx(&init) != FALSE;
      }();
      (void)ready;
      // The tooltip is owned by this window and destroyed with it. As a tracking tooltip, it is
      // placed only by TTM_TRACKPOSITION.
      tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0,
                             0, 0, hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
      if (!tip_) return;
      TOOLINFOW ti = ToolInfo();
      SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
      SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, 400);
    }
    // tipText_ keeps the wide text alive for the pointer that ToolInfo hands to the control.
    tipText_ = Wide(text);
    TOOLINFOW ti = ToolInfo();
    ti.lpszText = tipText_.data();
    SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    POINT p{Device(lastMouse_.x()), Device(lastMouse_.y())};
    ClientToScreen(hwnd_, &p);
    // Sets the tooltip 12 device pixels right of and 20 below the pointer, in screen coordinates.
    SendMessageW(tip_, TTM_TRACKPOSITION, 0, MAKELPARAM(p.x + 12, p.y + 20));
    SendMessageW(tip_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
  }
  void HideTooltip() {
    KillTimer(hwnd_, kTooltipTimer);
    if (!tip_) return;
    TOOLINFOW ti = ToolInfo();
    SendMessageW(tip_, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&ti));
  }
  // Every tooltip message must name the same tool, identified by hwnd_ and uId 1.
  TOOLINFOW ToolInfo() {
    TOOLINFOW ti{};
    ti.cbSize = TTTOOLINFOW_V2_SIZE;
    ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    ti.hwnd = hwnd_;
    ti.uId = 1;
    ti.lpszText = tipText_.empty() ? const_cast<wchar_t*>(L"") : tipText_.data();
    return ti;
  }

  void Key(WPARAM vk) {
    // GetKeyState gives the modifier state as of this message, not the current physical state.
    bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    KeyEvent e;
    e.key = KeyOf(vk, shift);
    // Ctrl+A is the one letter key that becomes a kit key event here.
    if (vk == 'A' && ctrl) e.key = Key::kA;
    if (e.key == Key::kOther) return;  // characters come with WM_CHAR
    // Space carries its text here, and Char drops the matching WM_CHAR so it is not typed twice.
    if (e.key == Key::kSpace) e.text = " ";
    e.shift = shift;
    e.ctrl = ctrl;
    e.alt = alt;
    delegate_->OnNativeKey(e);
  }

  // A character outside the BMP arrives as two WM_CHAR messages. The high half waits in
  // highSurrogate_ until the low half comes, and a low half with no high half before it is
  // dropped. For example, 0xD83D then 0xDE00 are sent as one text.
  void Char(wchar_t c) {
    if (c >= 0xD800 && c <= 0xDBFF) {
      highSurrogate_ = c;
      return;
    }
    std::wstring text;
    if (c >= 0xDC00 && c <= 0xDFFF) {
      if (!highSurrogate_) return;
      text = {highSurrogate_, c};
    } else {
      text = {c};
    }
    // Cleared even when the character is then dropped, so a stray high half can't pair with a
    // later low one.
    highSurrogate_ = 0;
    // Control characters and the space were sent with their keys.
    if (c < 0x20 || c == 0x7F || c == L' ') return;
    KeyEvent e;
    e.text = Narrow(text);
    // Plain a/A also carries Key::kA next to its text. Ctrl+A arrives here as 0x01, is dropped
    // above, and was already sent by Key().
    if (c == L'a' || c == L'A') e.key = Key::kA;
    e.shift = GetKeyState(VK_SHIFT) < 0;
    delegate_->OnNativeKey(e);
  }

  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
      case kMsgRepaint:
        // When Show already rendered, the flag is false and the posted message does nothing.
        if (repaintPending_) Render();
        return 0;
      case kMsgDestroy:
        DestroyWindow(hwnd_);
        return 0;
      case WM_PAINT: {
        PAINTSTRUCT ps;
        // Validating the region stops further WM_PAINT messages. The picture itself comes from
        // Render on a later turn.
        BeginPaint(hwnd_, &ps);
        EndPaint(hwnd_, &ps);
        Update({});
        return 0;
      }
      case WM_ERASEBKGND:
        // Nonzero reports the background as erased; the layered window leaves nothing for GDI to
        // erase.
        return 1;
      case WM_SIZE:
        if (delegate_) delegate_->OnNativeResize();
        Update({});
        return 0;
      case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lp);
        // Only the minimum tracking size is set, converted from the logical minimum to device
        // pixels.
        info->ptMinTrackSize = {Device(minimum_.width()), Device(minimum_.height())};
        return 0;
      }
      case WM_SHOWWINDOW:
        if (delegate_) delegate_->OnNativeShown(wp != 0);
        return 0;
      case WM_MOUSEACTIVATE:
        // A click on kNoActivatePopup is still delivered, but it doesn't activate the window.
        if (kind_ == NativeWindowKind::kNoActivatePopup) return MA_NOACTIVATE;
        break;
      case WM_ACTIVATE:
        if (kind_ == NativeWindowKind::kDropDown && LOWORD(wp) == WA_INACTIVE) Hide();
        break;
      case WM_MOUSEMOVE:
        // TrackMouseEvent must be re-armed after each WM_MOUSELEAVE. The flag avoids re-arming on
        // every move.
        if (!trackingLeave_) {
          TRACKMOUSEEVENT t{sizeof t, TME_LEAVE, hwnd_, 0};
          trackingLeave_ = TrackMouseEvent(&t);
        }
        // Only a real change of position restarts the tooltip delay; SetTimer with the same id
        // resets the running timer.
        if (LogicalPoint(lp) != lastMouse_) {
          lastMouse_ = LogicalPoint(lp);
          HideTooltip();
          SetTimer(hwnd_, kTooltipTimer, kTooltipDelayMs, nullptr);
        }
        if (delegate_) delegate_->OnNativeMouseMove(LogicalPoint(lp));
        return 0;
      case WM_TIMER:
        if (wp == kTooltipTimer) {
          ShowTooltip();
          return 0;
        }
        break;
      case WM_MOUSELEAVE:
        HideTooltip();
        trackingLeave_ = false;
        if (delegate_) delegate_->OnNativeMouseLeave();
        return 0;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
        HideTooltip();
        // Capture keeps moves and the button-up coming while the pointer is dragged outside the
        // window.
        SetCapture(hwnd_);
        if (delegate_) delegate_->OnNativeButtonDown(LogicalPoint(lp));
        return 0;
      case WM_LBUTTONUP:
        if (GetCapture() == hwnd_) ReleaseCapture();
        if (delegate_) delegate_->OnNativeButtonUp(LogicalPoint(lp));
        return 0;
      case WM_MOUSEWHEEL: {
        // Wheel positions come in screen coordinates, unlike other mouse messages, so they are
        // made client-relative first. The delta is passed on raw.
        POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        ScreenToClient(hwnd_, &p);
        if (delegate_) delegate_->OnNativeWheel({Logical(p.x), Logical(p.y)}, GET_WHEEL_DELTA_WPARAM(wp));
        return 0;
      }
      case WM_SETCURSOR:
        // Over the client area, the cursor chosen by SetHandCursor is reapplied; elsewhere the
        // default handling applies.
        if (LOWORD(lp) == HTCLIENT) {
          SetCursor(LoadCursorW(nullptr, hand_ ? IDC_HAND : IDC_ARROW));
          return TRUE;
        }
        break;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        if (delegate_) Key(wp);
        if (msg == WM_SYSKEYDOWN) break;  // Alt+F4 and the system menu stay the system's
        return 0;
      case WM_CHAR:
        if (delegate_) Char(static_cast<wchar_t>(wp));
        return 0;
      case WM_CLOSE:
        // Closing only hides the window. Destruction happens only through DestroyLater or the
        // destructor.
        if (!delegate_ || delegate_->OnNativeCloseRequest()) Hide();
        return 0;
      case WM_NCDESTROY: {
        // This is reached with destroyRequested_ set only after kMsgDestroy, since the destructor
        // unhooks the window first. Otherwise the object stays alive with a null hwnd_.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        hwnd_ = nullptr;
        NativeWindowDelegate* delegate = delegate_;
        delegate_ = nullptr;
        if (destroyRequested_) {
          // As the other backends: the native window is gone first, then its owner hears.
          delete this;
          // Only the local copy is used here, because every member is gone after delete this.
          if (delegate) delegate->OnNativeDestroyed();
        }
        return 0;
      }
      default:
        break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
  }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self ? self->Handle(msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
  }

  HWND hwnd_ = nullptr;
  NativeWindowDelegate* delegate_;
  NativeWindowKind kind_;
  double scale_;
  Dib dib_;
  HICON icon_ = nullptr;
  Size minimum_;
  bool repaintPending_ = false;
  bool trackingLeave_ = false;
  bool hand_ = false;
  bool destroyRequested_ = false;
  wchar_t highSurrogate_ = 0;
  HWND tip_ = nullptr;  // owned by the window: goes with it
  std::wstring tipText_;
  Point lastMouse_{-1, -1};
};

}  // namespace
}  // namespace win32

namespace backend {

std::unique_ptr<NativeWindow> CreateNativeWindow(NativeWindowDelegate* delegate, NativeWindowKind kind) {
  return std::make_unique<win32::Win32Window>(delegate, kind);
}

// A task posted on a thread with no UiLoop is dropped, and a negative delay counts as zero.
void PostUiTask(std::function<void()> task, int delayMs) {
  if (auto* loop = win32::UiLoop::Current())
    loop->PostDelayedTask(std::move(task), std::chrono::milliseconds(std::max(0, delayMs)));
}

// Converts the point to device pixels and takes that monitor's work area, with the primary monitor
// used when the point lies on none. It converts back to logical pixels, and returns an empty rect
// on failure.
Rect AvailableScreenArea(Point pt) {
  double scale = win32::SystemScale();
  POINT p{static_cast<LONG>(std::lround(pt.x() * scale)), static_cast<LONG>(std::lround(pt.y() * scale))};
  MONITORINFO info{sizeof info};
  if (!GetMonitorInfoW(MonitorFromPoint(p, MONITOR_DEFAULTTOPRIMARY), &info)) return {};
  const RECT& r = info.rcWork;
  auto l = [scale](LONG v) { return static_cast<int>(std::lround(v / scale)); };
  return {l(r.left), l(r.top), l(r.right - r.left), l(r.bottom - r.top)};
}

// 144 dpi gives 150.
int ScreenScalePercent() { return static_cast<int>(std::lround(win32::SystemScale() * 100)); }

void QuitUiLoop() {
  if (auto* loop = win32::UiLoop::Current()) loop->Quit();
  else PostQuitMessage(0);
}

}  // namespace backend
}  // namespace vlm::kit
