/*
 * Implements the combo and its drop-down. A click builds a fresh popup window holding a vertical
 * list with one row per item, places it under the combo and shows it; choosing a row selects that
 * item and closes the popup. The combo keeps raw pointers to the open popup and its list. Each
 * side guards against the other going away: the combo detaches the popup before closing it, and
 * the popup and list handlers check the combo's weak token. Item text and data come from the item
 * itself or, failing that, from its first descendant that has some.
 */
#include "kit/combo.h"

#include "kit/box.h"
#include "kit/label.h"
#include "kit/list_box.h"
#include "kit/window.h"

namespace vlm::kit {
namespace {

// The drop-down: a frameless popup holding one list; it closes itself when it loses
// the pointer grab (a click outside) and tells the combo.
class DropWindow : public Window {
 public:
  // The combo pointer is kept together with the combo's weak token, so the popup can tell whether
  // the combo still exists when it finishes.
  explicit DropWindow(Combo* combo) : combo_(combo), comboAlive_(combo->weakToken()) {
    SetNativeKind(NativeWindowKind::kDropDown);
    tracked_ = false;
    shadowAttached_ = false;
  }
  void Detach() { combo_ = nullptr; }

 protected:
  // When the popup ends on its own, it clears the combo's pointers through CloseDropDown; after
  // Detach, or once the combo is destroyed, it does nothing.
  void OnFinalMessage() override {
    if (combo_ && comboAlive_.lock()) combo_->CloseDropDown();
  }
  void OnShown(bool shown) override {
    // Hiding the popup while no close is under way turns into a close.
    if (!shown && !closing()) Close(0);
  }

 private:
  Combo* combo_;
  std::weak_ptr<bool> comboAlive_;
};

// Depth first: the control's own text, otherwise the first non-empty text among its children and
// their descendants in child order; empty for null or when nothing has text. The const_cast is
// needed only because AsBox is non-const.
std::string TextOf(const Control* c) {
  if (!c) return {};
  std::string t = c->GetText();
  if (!t.empty()) return t;
  if (auto* box = const_cast<Control*>(c)->AsBox()) {
    for (size_t i = 0; i < box->count(); ++i) {
      t = TextOf(box->GetItemAt(i));
      if (!t.empty()) return t;
    }
  }
  return {};
}

// An item's data: its own, or the first a child of it carries.
std::string DataOf(const Control* c) {
  if (!c) return {};
  if (!c->userData().empty()) return c->userData();
  if (auto* box = const_cast<Control*>(c)->AsBox()) {
    for (size_t i = 0; i < box->count(); ++i) {
      std::string d = DataOf(box->GetItemAt(i));
      if (!d.empty()) return d;
    }
  }
  return {};
}

}  // namespace

// Detaching first keeps the popup's final message from calling back into the combo being
// destroyed.
Combo::~Combo() {
  if (dropWindow_) {
    static_cast<DropWindow*>(dropWindow_)->Detach();
    dropWindow_->Close(0);
  }
}

bool Combo::SetAttribute(const std::string& name, const std::string& value) {
  // Only the height of a "dropboxsize" value is used, and a zero height keeps the current one.
  if (name == "dropboxsize") dropHeight_ = ParseSize(value).height() ? ParseSize(value).height() : dropHeight_;
  else if (name == "dropboxheight") dropHeight_ = ParseInt(value, dropHeight_);
  else if (name == "dropboxclass") listClass_ = value;
  else if (name == "dropboxitemclass") itemClass_ = value;
  else return Button::SetAttribute(name, value);
  return true;
}

void Combo::AddItem(std::unique_ptr<Control> item) {
  // Items stay outside any window or parent; the drop-down shows new labels made from their text,
  // not the items themselves.
  item->SetOwner(nullptr, nullptr);
  items_.push_back(std::move(item));
}

void Combo::AddTextItem(const std::string& text, const std::string& userData) {
  auto label = std::make_unique<Label>();
  label->SetText(text);
  label->SetUserData(userData);
  AddItem(std::move(label));
}

void Combo::RemoveAllItems() {
  // The popup is closed first because its rows mirror the items being cleared; -1 means nothing is
  // selected.
  CloseDropDown();
  items_.clear();
  selected_ = -1;
  Invalidate();
}

std::string Combo::ItemText(size_t index) const { return index < items_.size() ? TextOf(items_[index].get()) : std::string(); }

std::string Combo::ItemData(size_t index) const { return index < items_.size() ? DataOf(items_[index].get()) : std::string(); }

std::string Combo::GetText() const {
  if (selected_ >= 0) return ItemText(static_cast<size_t>(selected_));
  return Button::GetText();
}

bool Combo::SelectItem(int index, bool quiet) {
  // Out-of-range indices, -1 included, are refused and leave the current selection unchanged.
  if (index < 0 || index >= static_cast<int>(items_.size())) return false;
  selected_ = index;
  // The shown text changes, so the combo is laid out again.
  NeedLayout();
  if (!quiet) FireEvent(EventType::kSelect, index);
  return true;
}

void Combo::CloseDropDown() {
  // Both pointers are cleared before Close, so anything reached during Close already sees the
  // combo as closed; Detach keeps the popup from calling CloseDropDown again.
  Window* w = dropWindow_;
  dropWindow_ = nullptr;
  dropList_ = nullptr;
  if (w) {
    static_cast<DropWindow*>(w)->Detach();
    w->Close(0);
  }
}

void Combo::OnClick() {
  Button::OnClick();
  // A click while the list is open just closes it, so clicks toggle the drop-down.
  if (dropWindow_) {
    CloseDropDown();
    return;
  }
  // Nothing opens without a window to map coordinates from, or when there are no items.
  if (!window_ || items_.empty()) return;
  // The popup is allocated with new and is not held by a smart pointer; the combo only keeps a raw
  // pointer to it until CloseDropDown.
  auto* drop = new DropWindow(this);
  auto list = std::make_unique<VListBox>();
  if (!listClass_.empty()) list->ApplyClass(listClass_);
  list->SetResourceDir(resourceDir_);
  std::weak_ptr<bool> alive = weakToken();
  for (size_t i = 0; i < items_.size(); ++i) {
    auto element = std::make_unique<ListContainerElement>();
    element->SetResourceDir(resourceDir_);
    // Every row is 30 pixels high unless the item class sets another height, since the class is
    // applied afterwards.
    element->SetFixedHeight(30);
    if (!itemClass_.empty()) element->ApplyClass(itemClass_);
    auto label = std::make_unique<Label>();
    label->SetResourceDir(resourceDir_);
    if (!itemClass_.empty()) label->ApplyClass(itemClass_);
    label->SetWidthSpec(SizeSpec::Stretch());
    label->SetHeightSpec(SizeSpec::Stretch());
    // Margin, background and the four state colours are cleared after the item class is applied,
    // so the label fills its row and paints no background of its own.
    label->SetMargin({});
    label->SetBkColor({});
    for (int s = 0; s < 4; ++s) label->SetStateColor(static_cast<ControlState>(s), {});
    label->SetText(ItemText(i));
    element->Add(std::move(label));
    list->Add(std::move(element));
  }
  VListBox* listPtr = list.get();
  drop->AttachRoot(std::move(list));
  drop->Create(nullptr, "ComboDrop");
  // The current selection is marked quietly, so opening the list fires no select event.
  listPtr->SelectItem(selected_, true);
  // The row index in wparam equals the item index, because rows were added in item order.
  // Selecting in the combo fires its own kSelect, and both steps happen only while the combo still
  // exists.
  listPtr->AttachSelect([this, alive, drop](const EventArgs& args) {
    if (alive.lock()) {
      SelectItem(static_cast<int>(args.wparam));
      CloseDropDown();
    }
    return true;
  });
  // One pixel below the combo's bottom edge, in screen coordinates; the popup takes the combo's
  // width and dropHeight_ as its height.
  Point below = window_->MapToGlobal(Point(rect_.left(), rect_.bottom() + 1));
  drop->Resize(Size(rect_.width(), dropHeight_));
  drop->Move(below);
  dropWindow_ = drop;
  dropList_ = listPtr;
  drop->ShowWindow(true, true);
  // The chosen item is in view when the list opens (a long language list).
  if (selected_ >= 0) {
    // Layout is forced before scrolling, because the rows have no positions until the list has
    // been laid out.
    drop->EnsureLayout();
    listPtr->EnsureVisible(static_cast<size_t>(selected_));
  }
}

}  // namespace vlm::kit
