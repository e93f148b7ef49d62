/*
 * Keeps TabBox's selected index, current_, pointing at the same page as children come and go. It
 * starts at -1, meaning no page is selected. selectedid sets the page to open on, SelectItem moves
 * the selection, and the add and remove overrides shift the index.
 */
#include "kit/tab_box.h"

namespace vlm::kit {

bool TabBox::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "selectedid") {
    initialIndex_ = ParseInt(value);
    if (initialIndex_ < static_cast<int>(count())) current_ = initialIndex_;
    NeedLayout();
    return true;
  }
  if (name == "fadeswitch") return true;  // page switches are instant here
  return Box::SetAttribute(name, value);
}

bool TabBox::SelectItem(int index) {
  if (index < 0 || index >= static_cast<int>(count())) return false;
  if (index == current_) return true;
  current_ = index;
  NeedLayout();
  FireEvent(EventType::kSelect, index);
  return true;
}

// Inserting at or before the selected page pushes it one place right, so current_ is bumped. While
// nothing is selected, the add that makes initialIndex_ exist selects it: with selectedid 2, the
// third page added becomes current.
bool TabBox::AddAt(std::unique_ptr<Control> child, size_t index) {
  size_t at = std::min(index, count());
  if (!Box::AddAt(std::move(child), at)) return false;
  if (current_ < 0) {
    if (static_cast<int>(count()) > initialIndex_) current_ = initialIndex_;
  } else if (static_cast<int>(at) <= current_) {
    ++current_;
  }
  return true;
}

bool TabBox::Remove(Control* child) {
  int i = GetItemIndex(child);
  if (!Box::Remove(child)) return false;
  if (i < current_) --current_;
  if (current_ >= static_cast<int>(count())) current_ = static_cast<int>(count()) - 1;
  return true;
}

void TabBox::RemoveAll() {
  Box::RemoveAll();
  current_ = -1;
}

}  // namespace vlm::kit
