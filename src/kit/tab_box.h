#pragma once

#include "kit/box.h"

namespace vlm::kit {

// Pages stacked in one place; only the selected one is laid out, painted and hit.
class TabBox : public Box {
 public:
  std::string GetType() const override { return "TabBox"; }
  bool SetAttribute(const std::string& name, const std::string& value) override;

  int currentIndex() const { return current_; }
  Control* currentPage() const { return current_ >= 0 ? GetItemAt(static_cast<size_t>(current_)) : nullptr; }
  // Shows page `index`; fires kSelect with the index when it changes.
  bool SelectItem(int index);
  bool AddAt(std::unique_ptr<Control> child, size_t index) override;
  bool Remove(Control* child) override;
  void RemoveAll() override;

 protected:
  bool IsChildShown(size_t index) const override {
    return static_cast<int>(index) == current_ && children_[index]->visible();
  }

  int current_ = -1;
  int initialIndex_ = 0;
};

}  // namespace vlm::kit
