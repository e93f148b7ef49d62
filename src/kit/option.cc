/*
 * Gives a button a selected state with its own images, text colour and background. Selected keeps
 * a window-wide group to one selection and fires events, and OnClick chooses between toggling and
 * selecting. The paint overrides use the selected look, falling back to Button's where a selected
 * variant is unset.
 */
#include "kit/option.h"

#include "kit/box.h"
#include "kit/window.h"

namespace vlm::kit {

bool Option::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "group") group_ = value;
  else if (name == "selected") Selected(ParseBool(value), true);
  else if (name == "selectednormalimage") selectedImages_[0] = ImageDesc::Parse(value);
  else if (name == "selectedhotimage") selectedImages_[1] = ImageDesc::Parse(value);
  else if (name == "selectedpushedimage") selectedImages_[2] = ImageDesc::Parse(value);
  else if (name == "selecteddisabledimage") selectedImages_[3] = ImageDesc::Parse(value);
  else if (name == "selectedtextcolor") selectedTextColor_ = value;
  else if (name == "selectedcolor" || name == "selectedbkcolor") selectedColor_ = value;
  else return Button::SetAttribute(name, value);
  // Only the attributes handled here reach this line. The selected attribute is applied quietly,
  // so loading a layout fires no event.
  Invalidate();
  return true;
}

void Option::Selected(bool selected, bool quiet) {
  if (selected_ == selected) return;
  selected_ = selected;
  // selected_ is already set, so a cascaded unselect never re-enters this option. Unselecting
  // skips this loop, so the cascade goes one level deep.
  if (selected && !group_.empty() && window_) {
    for (Option* other : window_->OptionsInGroup(group_))
      if (other != this && other->selected_) other->Selected(false, quiet);
  }
  Invalidate();
  if (!quiet) FireEvent(selected ? EventType::kSelect : EventType::kUnselect);
}

void Option::OnClick() {
  // In a group, clicking the option that is already selected changes nothing and fires no select
  // event.
  if (group_.empty()) Selected(!selected_);
  else Selected(true);
  Button::OnClick();
}

void CheckBox::OnClick() {
  Selected(!selected_);
  Button::OnClick();
}

void Option::PaintBkColor(Canvas& canvas) {
  if (selected_ && !selectedColor_.empty()) {
    if (auto c = ResolveColor(selectedColor_)) canvas.FillRect(rect_, *c);
    return;
  }
  Button::PaintBkColor(canvas);
}

void Option::PaintStatusImage(Canvas& canvas) {
  if (!selected_) {
    Button::PaintStatusImage(canvas);
    return;
  }
  int s = static_cast<int>(state());
  const ImageDesc* d = &selectedImages_[s];
  // The pushed image falls back to hot, any state then falls back to normal, and then to Button's
  // unselected images.
  if (d->empty() && s == 2) d = &selectedImages_[1];
  if (d->empty()) d = &selectedImages_[0];
  if (d->empty()) {
    Button::PaintStatusImage(canvas);
    return;
  }
  DrawImageDesc(canvas, *d, rect_);
}

std::string Option::CurrentTextColor() const {
  if (selected_ && !selectedTextColor_.empty() && state() != ControlState::kDisabled) return selectedTextColor_;
  return Button::CurrentTextColor();
}

Size Option::EstimateContent(Size available) {
  return Button::EstimateContent(available).expandedTo(ImageExtent(selectedImages_[0]));
}

}  // namespace vlm::kit
