// The system's folder picker (IFileOpenDialog picking folders). Its Show runs a modal
// loop of its own, so it starts from a posted task and the caller's turn ends first; the
// kit's tasks keep running inside that loop.

#include <windows.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include "kit/folder_dialog.h"
#include "kit/native_window.h"
#include "kit/window.h"
#include "platform/win32/win32_util.h"

namespace vlm::kit {
namespace {

using Microsoft::WRL::ComPtr;

using platform::win32::Wide;

std::string Utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

// The picker on screen (one at a time), and an answer given for it from outside.
IFileOpenDialog* g_open = nullptr;
struct Answer {
  bool given = false;
  bool picked = false;
  std::string path;
} g_answer;

bool Pick(HWND owner, const std::string& title, std::string* path) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ComPtr<IFileOpenDialog> dialog;
  if (g_open || FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog))))
    return false;
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(Wide(title).c_str());
  g_open = dialog.Get();
  g_answer = Answer();
  HRESULT shown = dialog->Show(owner);
  g_open = nullptr;
  if (g_answer.given) {
    *path = g_answer.path;
    return g_answer.picked;
  }
  if (shown != S_OK) return false;
  ComPtr<IShellItem> item;
  wchar_t* name = nullptr;
  if (FAILED(dialog->GetResult(&item)) || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name) return false;
  *path = Utf8(name);
  CoTaskMemFree(name);
  return true;
}

}  // namespace

bool FolderDialogOpen() { return g_open != nullptr; }

void AnswerFolderDialog(bool picked, const std::string& path) {
  if (!g_open) return;
  g_answer = Answer{true, picked, path};
  g_open->Close(HRESULT_FROM_WIN32(ERROR_CANCELLED));
}

void ShowFolderDialog(Window* owner, const std::string& title,
                      std::function<void(bool picked, const std::string& path)> result) {
  std::weak_ptr<bool> ownerAlive = owner ? owner->GetWeakFlag() : std::weak_ptr<bool>();
  bool hadOwner = owner != nullptr;
  backend::PostUiTask([owner, ownerAlive, hadOwner, title, result] {
    if (hadOwner && ownerAlive.expired()) return;
    HWND hwnd = hadOwner && owner->native() ? static_cast<HWND>(owner->native()->Handle()) : nullptr;
    std::string path;
    bool picked = Pick(hwnd, title, &path);
    if (hadOwner && ownerAlive.expired()) return;
    if (result) result(picked, path);
  });
}

}  // namespace vlm::kit
