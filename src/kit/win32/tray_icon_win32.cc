// The notification-area icon through Shell_NotifyIconW; a hidden window of its own takes
// the icon's mouse messages and the taskbar's restart (when the icon must be added again).

#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "kit/tray_icon.h"
#include "kit/win32/dib.h"
#include "platform/win32/win32_util.h"

namespace vlm::kit {
namespace {

// Callback message for the icon's mouse events. Proc reads the mouse message itself from the low
// word of lParam.
constexpr UINT kMsgIcon = WM_APP + 20;
constexpr wchar_t kClass[] = L"VlmTrayIcon";

using platform::win32::Wide;

// Cuts the text to N-1 characters so the terminator always fits; the 128-character szTip holds
// 127.
template <size_t N>
void Copy(wchar_t (&field)[N], const std::string& text) {
  std::wstring w = Wide(text).substr(0, N - 1);
  std::memcpy(field, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
}

}  // namespace

struct TrayIcon::Impl {
  TrayIcon* owner = nullptr;
  HWND hwnd = nullptr;
  HICON icon = nullptr;
  std::string tooltip;
  bool shown = false;
  UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");

  // Every call names the icon by the hidden window and id 1. Members not named in flags are
  // ignored by the shell.
  NOTIFYICONDATAW Data(UINT flags) const {
    NOTIFYICONDATAW d{};
    d.cbSize = sizeof d;
    d.hWnd = hwnd;
    d.uID = 1;
    d.uFlags = flags;
    d.uCallbackMessage = kMsgIcon;
    d.hIcon = icon;
    Copy(d.szTip, tooltip);
    return d;
  }
  void Add() {
    NOTIFYICONDATAW d = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    // shown records whether the shell accepted the icon; Modify and ShowBalloon do nothing while
    // it is false.
    shown = Shell_NotifyIconW(NIM_ADD, &d);
  }
  void Modify() {
    if (!shown) return;
    NOTIFYICONDATAW d = Data(NIF_ICON | NIF_TIP);
    Shell_NotifyIconW(NIM_MODIFY, &d);
  }
  void Menu() {
    HMENU menu = CreatePopupMenu();
    for (const auto& [command, text] : owner->items_) AppendMenuW(menu, MF_STRING, command, Wide(text).c_str());
    POINT p;
    GetCursorPos(&p);
    // Without this the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(hwnd);
    // TPM_RETURNCMD returns the chosen id, or 0 when nothing was picked, instead of posting
    // WM_COMMAND. A command of 0 therefore never reaches onCommand.
    int command = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, p.x, p.y, 0, hwnd, nullptr);
    DestroyMenu(menu);
    if (command && owner->onCommand) owner->onCommand(command);
  }

  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && msg == kMsgIcon) {
      switch (LOWORD(lp)) {
        case WM_LBUTTONDBLCLK:
          if (self->owner->onDoubleClick) self->owner->onDoubleClick();
          return 0;
        case WM_RBUTTONUP:
        case WM_CONTEXTMENU:
          self->Menu();
          return 0;
        default:
          return 0;
      }
    }
    // After a taskbar restart the icon is added again, but only when it was shown before.
    if (self && msg == self->taskbarCreated && self->shown) {
      self->Add();
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
};

TrayIcon::TrayIcon() : impl_(std::make_unique<Impl>()) {
  static bool registered = [] {
    WNDCLASSEXW wc{sizeof wc};
    wc.lpfnWndProc = &Impl::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
  // The back pointer is set before the window exists, and GWLP_USERDATA only after it, so messages
  // during creation go to DefWindowProcW.
  impl_->owner = this;
  // A top-level window (not message-only): only those hear the taskbar's broadcast.
  impl_->hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, kClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(impl_->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl_.get()));
}

TrayIcon::~TrayIcon() {
  // The icon is removed while the hidden window it names still exists.
  Hide();
  if (impl_->hwnd) {
    SetWindowLongPtrW(impl_->hwnd, GWLP_USERDATA, 0);
    DestroyWindow(impl_->hwnd);
  }
  if (impl_->icon) DestroyIcon(impl_->icon);
}

void TrayIcon::SetIcon(const Image& image) {
  if (image.isNull()) return;
  win32::Dib color;
  if (!color.Resize(image.size())) return;
  std::copy(image.pixels(), image.pixels() + static_cast<size_t>(image.width()) * image.height(), color.surface().bits);
  // Builds the icon as the window code does: premultiplied pixels in a DIB plus a 1-bit mask.
  HBITMAP mask = CreateBitmap(image.width(), image.height(), 1, 1, nullptr);
  ICONINFO info{TRUE, 0, 0, mask, color.bitmap()};
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  if (!icon) return;
  // The old icon goes only once the new one exists. If the icon isn't shown, the new one waits for
  // the next Add.
  if (impl_->icon) DestroyIcon(impl_->icon);
  impl_->icon = icon;
  impl_->Modify();
}

void TrayIcon::SetTooltip(const std::string& text) {
  impl_->tooltip = text;
  impl_->Modify();
}

void TrayIcon::AddMenuItem(int command, const std::string& text) { items_.emplace_back(command, text); }

void TrayIcon::Show() {
  if (!impl_->shown) impl_->Add();
}

void TrayIcon::Hide() {
  if (!impl_->shown) return;
  NOTIFYICONDATAW d = impl_->Data(0);
  Shell_NotifyIconW(NIM_DELETE, &d);
  impl_->shown = false;
}

// Windows always has a notification area while the taskbar runs.
bool TrayIcon::Available() { return ::FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; }

bool TrayIcon::ShowBalloon(const std::string& title, const std::string& text) {
  // A balloon needs a shown icon; without one it returns false.
  if (!impl_->shown) return false;
  NOTIFYICONDATAW d = impl_->Data(NIF_INFO);
  Copy(d.szInfoTitle, title);
  Copy(d.szInfo, text);
  d.dwInfoFlags = NIIF_INFO;
  return Shell_NotifyIconW(NIM_MODIFY, &d);
}

}  // namespace vlm::kit
