/*
 * Fills a message box from its request, turns the yes, no, close and details buttons into modal
 * results, and grows the card when the detail part is shown. ShowModalOver opens the box over an
 * owner and can swap the looks of the two answer buttons. Closing clears the context's msgBoxOpen
 * flag and posts kMsgRefreshMain to the UI.
 */
#include "ui/msg_box.h"


#include "core/launcher_context.h"
#include "core/messages.h"
#include "kit/box.h"
#include "kit/button.h"
#include "kit/label.h"
#include "kit/list_box.h"

namespace vlm::ui {
namespace {

// A missing control is skipped; when the text has a key, the key is used by id and the literal is
// ignored.
void ShowText(kit::Label* label, const core::DialogText& text) {
  if (!label) return;
  if (!text.key.empty()) label->SetTextId(text.key);
  else label->SetText(text.literal);
}

}  // namespace

void MsgBox::InitWindow() {
  AttachEvent(kit::EventType::kClick, [this](const kit::EventArgs& e) {
    const std::string& name = e.sender->name();
    // Yes ends with 1, and no or close end with 0; the details button only toggles and leaves the
    // box open.
    if (name == "btn_yes") EndModal(1);
    else if (name == "btn_no" || name == "btn_close") EndModal(0);
    else if (name == "btn_details") ToggleDetail();
    return true;
  });
  ShowText(FindControlAs<kit::Label>("title"), request_.title);
  ShowText(FindControlAs<kit::Label>("content"), request_.content);
  ShowText(FindControlAs<kit::Label>("detail"), request_.detail);
  if (auto* log = FindControlAs<kit::Label>("detail_log")) log->SetText(request_.logFile);
  // The details toggle is hidden when the request has no detail text.
  if (auto* toggle = FindControlAs<kit::Button>("btn_details")) toggle->SetVisible(!request_.detail.empty());
  auto* yes = FindControlAs<kit::Button>("btn_yes");
  auto* no = FindControlAs<kit::Button>("btn_no");
  // Without both answer buttons the skin's captions and focus are left as they are.
  if (!yes || !no) return;
  ShowText(yes, request_.yesButton);
  ShowText(no, request_.noButton);
  // A button whose text is empty is hidden, and focus goes to yes when it shows, else to no, else
  // stays where it was.
  yes->SetVisible(!request_.yesButton.empty());
  no->SetVisible(!request_.noButton.empty());
  if (!request_.yesButton.empty()) SetFocusControl(yes);
  else if (!request_.noButton.empty()) SetFocusControl(no);
}

bool MsgBox::ShowModalOver(kit::Window* owner, std::function<void(int)> onClose, bool swapEmphasis) {
  // When the base class fails, false is returned and no looks are swapped.
  if (!kit::ModalWindow::ShowModalOver(owner, std::move(onClose))) return false;
  auto* yes = FindControlAs<kit::Button>("btn_yes");
  auto* no = FindControlAs<kit::Button>("btn_no");
  if (swapEmphasis && yes && no) {
    // Only the looks change places; positions, captions and results stay.
    for (auto state : {kit::ControlState::kNormal, kit::ControlState::kHot, kit::ControlState::kPushed,
                       kit::ControlState::kDisabled}) {
      yes->SwapStateImage(state, *no);
      yes->SwapStateTextColor(state, *no);
    }
  }
  return true;
}

void MsgBox::ToggleDetail() {
  auto* box = FindControlAs<kit::VListBox>("detail_box");
  auto* card = FindControlAs<kit::Box>("card");
  if (!box || !card) return;
  // The toggle flips the detail box's current visibility.
  const bool show = !box->visible();
  // A card of fixed height grows by the detail's fixed height, so the buttons keep their
  // place in it; a card that takes its content's height grows by itself.
  if (card->heightSpec().kind == kit::SizeSpec::kFixed) {
    const int grow = box->heightSpec().value + box->margin().top() + box->margin().bottom();
    // The skin's height is recorded only on the first toggle, so toggles never add up: with a card
    // of 200, a box of 120 and margins of 10 and 10, showing gives 340 and hiding gives 200 again.
    if (cardHeight_ == 0) cardHeight_ = card->heightSpec().value;
    card->SetFixedHeight(show ? cardHeight_ + grow : cardHeight_);
  }
  box->SetVisible(show);
  card->NeedLayout();
}

bool MsgBox::OnKeyDown(const kit::KeyEvent& event) {
  if (event.key == kit::Key::kEscape) {
    // Esc gives the same 0 as the no and close buttons.
    EndModal(0);
    return true;
  }
  // Enter answers nothing here: a notice must not vanish on a stray key press.
  return event.key == kit::Key::kReturn || event.key == kit::Key::kEnter;
}

void MsgBox::OnClosing() {
  auto& ctx = core::LauncherContext::Instance();
  // The flag is cleared before the refresh is posted, so the refresh sees the box as closed.
  ctx.msgBoxOpen = false;
  ctx.PostToUi(core::kMsgRefreshMain, 0, 0);
}

}  // namespace vlm::ui
