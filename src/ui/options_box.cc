/*
 * Builds one radio option per option key inside "option_vlist", each holding its index as user
 * data. Selecting an option stores that index in selectedIndex_, and OK ends the dialog with it.
 * Esc and the close button end with EndModal(0, false).
 */
#include "ui/options_box.h"


#include <cstdlib>

#include "kit/box.h"
#include "kit/button.h"
#include "kit/label.h"
#include "kit/option.h"

namespace vlm::ui {

void OptionsBox::InitWindow() {
  AttachEvent(kit::EventType::kClick, [this](const kit::EventArgs& e) {
    // OK gives the index last selected, which is 0 when the user touched nothing.
    if (e.sender->name() == "btn_ok") EndModal(selectedIndex_);
    else if (e.sender->name() == "btn_close") EndModal(0, false);
    return true;
  });
  if (auto* content = FindControlAs<kit::Label>("content")) content->SetTextId(request_.contentKey);
  if (auto* list = FindControlAs<kit::Box>("option_vlist")) {
    for (size_t i = 0; i < request_.optionKeys.size(); ++i) {
      auto option = std::make_unique<kit::Option>();
      option->SetResourceDir(list->resourceDir());
      option->ApplyClass("btn_radio");
      option->SetGroup(request_.groupName);
      option->SetTextId(request_.optionKeys[i]);
      // The index is stored as text and read back with atoi in the select handler.
      option->SetUserData(std::to_string(i));
      option->AttachSelect([this](const kit::EventArgs& e) {
        selectedIndex_ = std::atoi(e.sender->userData().c_str());
        return true;
      });
      kit::Option* raw = option.get();
      list->AddAt(std::move(option), i);
      // Selection is set after the option is added, so the option at the starting selectedIndex_
      // (0) begins checked.
      raw->Selected(static_cast<int>(i) == selectedIndex_, true);
    }
  }
  if (auto* ok = FindControlAs<kit::Button>("btn_ok")) {
    ok->SetTextId(request_.buttonKey);
    SetFocusControl(ok);
  }
}

bool OptionsBox::OnKeyDown(const kit::KeyEvent& event) {
  if (event.key == kit::Key::kEscape) {
    EndModal(0, false);
    return true;
  }
  // Enter is swallowed without answering.
  return event.key == kit::Key::kReturn || event.key == kit::Key::kEnter;
}

}  // namespace vlm::ui
