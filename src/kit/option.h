#pragma once

#include "kit/button.h"

namespace vlm::kit {

// A button with a selected state. Options sharing a `group` in one window form a radio
// group: selecting one unselects the others. Without a group a click toggles it.
class Option : public Button {
 public:
  Option() { textAlign_ = kAlignLeft | kAlignVCenter; }
  std::string GetType() const override { return "Option"; }
  bool SetAttribute(const std::string& name, const std::string& value) override;

  const std::string& group() const { return group_; }
  void SetGroup(const std::string& group) { group_ = group; }
  bool IsSelected() const override { return selected_; }
  // Changes the selection; fires select/unselect events unless `quiet`.
  virtual void Selected(bool selected, bool quiet = false);
  void OnClick() override;

 protected:
  void PaintBkColor(Canvas& canvas) override;
  void PaintStatusImage(Canvas& canvas) override;
  std::string CurrentTextColor() const override;
  Size EstimateContent(Size available) override;

  std::string group_;
  bool selected_ = false;
  ImageDesc selectedImages_[4];
  std::string selectedTextColor_;
  std::string selectedColor_;
};

// An option that always toggles, group or not.
class CheckBox : public Option {
 public:
  std::string GetType() const override { return "CheckBox"; }
  void OnClick() override;
};

}  // namespace vlm::kit
