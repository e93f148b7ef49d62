/*
 * Shows and changes the install folder before the first install. InitWindow fills the labels from
 * the context's current game folder and its drive's free space. A folder picked in the dialog goes
 * through ShowInstallPath, which reads free space, joins the game folder name, checks the length
 * and stores the folder through ChangeGameFolder. The free-space function is the only source of
 * drive space: the default wraps util::DiskSpace, and the other constructor replaces it. Buttons
 * and keys end the modal with 1 to install or 0 to close.
 */
#include "ui/setup_path_form.h"


#include "core/launcher_context.h"
#include "core/messages.h"
#include "base/utf.h"
#include "kit/button.h"
#include "kit/folder_dialog.h"
#include "kit/global_manager.h"
#include "kit/label.h"
#include "platform/platform.h"
#include "util/disk_space.h"
#include "util/file_util.h"
#include "ui/main_components.h"
#include "util/format.h"

namespace vlm::ui {
namespace {

core::LauncherContext& Ctx() { return core::LauncherContext::Instance(); }

// Owner 0 puts the notice over the main window, not this one.
void Notice(const std::string& contentKey) {
  // Over the main window, like every notice of the install flow.
  Ctx().ShowMessageBox(0, "STRING_ERROR_NOTICE", contentKey, "", "STRING_CONFIRM", nullptr);
}

}  // namespace

SetupPathForm::SetupPathForm()
    : freeSpace_([](const std::string& path, uint64_t& free) {
        // Only the free figure is wanted; the total is discarded.
        uint64_t total = 0;
        return util::DiskSpace(path, total, free);
      }) {}

// "D:\Games\" is trimmed to "D:\Games" and gives "D:\Games\Velmora Game". "D:\" keeps its
// separator, counts as one piece and gives "D:\Velmora Game".
std::string SetupPathForm::InstallFolderFor(const std::string& picked) {
  const std::string sep(1, platform::kPathSeparator);
  std::string folder = picked;
  // "D:\Games\" and "D:\Games" are one folder; a root keeps its separator.
  while (folder.size() > 1 && folder.back() == platform::kPathSeparator && !(folder.size() == 3 && folder[1] == ':'))
    folder.pop_back();
  std::vector<std::string> pieces;
  bool root = util::SplitString(folder, sep, pieces) == 1;
  return folder + (root ? "" : sep) + kGameFolderName;
}

void SetupPathForm::InitWindow() {
  AttachEvent(kit::EventType::kClick, [this](const kit::EventArgs& e) {
    const std::string& name = e.sender->name();
    if (name == "btn_ok") EndModal(1);
    else if (name == "btn_change") OpenFolderPicker();
    else if (name == "btn_close") EndModal(0);
    return true;
  });
  path_ = FindControlAs<kit::Label>("text_set_path");
  needSpace_ = FindControlAs<kit::Label>("lable_need_space");
  freeSpaceLabel_ = FindControlAs<kit::Label>("lable_free_space");
  // The stored folder as it stands: nothing is joined or stored until a pick.
  const std::string current = Ctx().GameDir();
  uint64_t free = 0;
  // When the space cannot be read a notice is shown, and the path and space labels keep the skin's
  // text.
  if (ReadFreeSpace(current, free)) {
    if (path_) path_->SetText(current);
    ShowSpaceLines(free);
  }
  if (auto* ok = FindControlAs<kit::Button>("btn_ok")) SetFocusControl(ok);
}

bool SetupPathForm::ReadFreeSpace(const std::string& path, uint64_t& free) {
  // A missing function counts as unreadable space.
  if (freeSpace_ && freeSpace_(path, free)) return true;
  Notice("STRING_ERROR_INVALID_DISKSPACE");
  return false;
}

void SetupPathForm::ShowSpaceLines(uint64_t free) {
  auto& gm = kit::GlobalManager::Instance();
  if (needSpace_)
    needSpace_->SetText(util::FillTemplate(gm.GetText("STRING_INSTALL_NEED_SPACE"),
                                           {{"%ls", MainComponents::SizeText(util::kRequiredFreeBytes, core::LauncherContext::Instance().settings.languageType)}}));
  if (freeSpaceLabel_) {
    freeSpaceLabel_->SetText(
        util::FillTemplate(gm.GetText("STRING_INSTALL_FREE_SPACE"), {{"%ls", MainComponents::SizeText(static_cast<int64_t>(free), core::LauncherContext::Instance().settings.languageType)}}));
    // The free line turns red when the drive has less than the required bytes.
    freeSpaceLabel_->SetTextColor(free < util::kRequiredFreeBytes ? "red" : "graya2");
  }
}

void SetupPathForm::ShowInstallPath(const std::string& picked, bool commit) {
  uint64_t free = 0;
  // Space is checked before joining, and each refusal returns before anything is stored or shown.
  if (!ReadFreeSpace(picked, free)) return;
  std::string folder = InstallFolderFor(picked);
  // Counted as the system counts path characters (UTF-16 units).
  if (base::Utf8ToUtf16(folder).size() > kMaxInstallFolderLength) {
    Notice("STRING_ERROR_PATH_TOO_LONG");
    return;
  }
  // Without commit the folder is only shown.
  if (commit) {
    Ctx().ChangeGameFolder(folder);
  }
  if (path_) path_->SetText(folder);
  ShowSpaceLines(free);
}

void SetupPathForm::OpenFolderPicker() {
  std::weak_ptr<bool> alive = GetWeakFlag();
  kit::ShowFolderDialog(this, kit::GlobalManager::Instance().GetText("STRING_SELECT_PATH"),
                        [this, alive](bool picked, const std::string& path) {
                          // Runs only if the picker chose a folder and the window is still alive
                          // and not closing.
                          if (picked && !alive.expired() && !closing()) ShowInstallPath(path, true);
                        });
}

bool SetupPathForm::OnKeyDown(const kit::KeyEvent& event) {
  switch (event.key) {
    case kit::Key::kEscape: EndModal(0); return true;
    case kit::Key::kReturn:
    // Enter installs, like btn_ok.
    case kit::Key::kEnter: EndModal(1); return true;
    default: return false;
  }
}

}  // namespace vlm::ui
