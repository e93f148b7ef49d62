/*
 * Asks the user to confirm a pre-download, showing its size and the free space on the pre-download
 * drive. The free space comes from an injectable function. The default one wraps util::DiskSpace
 * and drops its total.
 */
#include "ui/pre_dlc_form.h"


#include "core/launcher_context.h"
#include "kit/box.h"
#include "kit/button.h"
#include "kit/label.h"
#include "util/disk_space.h"
#include "ui/main_components.h"
#include "util/format.h"

namespace vlm::ui {

PreDlcForm::PreDlcForm()
    : freeSpace_([](const std::string& path, uint64_t& free) {
        uint64_t total = 0;
        return util::DiskSpace(path, total, free);
      }) {}

void PreDlcForm::InitWindow() {
  AttachEvent(kit::EventType::kClick, [this](const kit::EventArgs& e) {
    const std::string& name = e.sender->name();
    if (name == "btn_confirm") EndModal(1);
    else if (name == "btn_cancel" || name == "btn_close") EndModal(0);
    return true;
  });
  // Both value labels are emptied first, so a failed free-space read leaves a blank line instead
  // of the skin's placeholder text.
  for (const char* name : {"text_size_value", "text_space_value"})
    if (auto* l = FindControlAs<kit::Label>(name)) l->SetText({});
  FillSizes();
  if (auto* confirm = FindControlAs<kit::Button>("btn_confirm")) SetFocusControl(confirm);
}

void PreDlcForm::FillSizes() {
  auto& ctx = core::LauncherContext::Instance();
  // The size comes from ctx.predownloadSize, formatted for the current language.
  if (auto* size = FindControlAs<kit::Label>("text_size_value")) size->SetText(MainComponents::SizeText(static_cast<int64_t>(ctx.predownloadSize), ctx.settings.languageType));
  uint64_t free = 0;
  // An unreadable drive leaves the line empty; the dialog works as usual.
  if (freeSpace_ && freeSpace_(ctx.PredownloadDir(), free))
    if (auto* space = FindControlAs<kit::Label>("text_space_value")) space->SetText(MainComponents::SizeText(static_cast<int64_t>(free), ctx.settings.languageType));
}

bool PreDlcForm::OnKeyDown(const kit::KeyEvent& event) {
  switch (event.key) {
    case kit::Key::kEscape: EndModal(0); return true;
    case kit::Key::kReturn:
    // Unlike the message box, Enter confirms here.
    case kit::Key::kEnter: EndModal(1); return true;
    default: return false;
  }
}

}  // namespace vlm::ui
