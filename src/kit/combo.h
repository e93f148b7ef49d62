#pragma once

#include <memory>
#include <vector>

#include "kit/button.h"

namespace vlm::kit {

class ListBox;
class Window;

// A button showing the chosen item; a click drops a list of the items below it. Items
// come from the layout (their text and user data are used) or from AddItem.
class Combo : public Button {
 public:
  Combo() { textAlign_ = kAlignLeft | kAlignVCenter; }
  ~Combo() override;
  std::string GetType() const override { return "Combo"; }
  bool SetAttribute(const std::string& name, const std::string& value) override;

  void AddItem(std::unique_ptr<Control> item);
  void AddTextItem(const std::string& text, const std::string& userData = {});
  void RemoveAllItems();
  size_t itemCount() const { return items_.size(); }
  std::string ItemText(size_t index) const;
  std::string ItemData(size_t index) const;
  int currentSelection() const { return selected_; }
  // Shows item `index` as the combo's text; fires kSelect with the index unless `quiet`.
  bool SelectItem(int index, bool quiet = false);
  std::string GetText() const override;

  void OnClick() override;
  bool dropped() const { return dropWindow_ != nullptr; }
  // The open drop-down and its list; nullptr while closed.
  Window* dropWindow() const { return dropWindow_; }
  ListBox* dropList() const { return dropList_; }
  void CloseDropDown();

 private:
  std::vector<std::unique_ptr<Control>> items_;
  int selected_ = -1;
  int dropHeight_ = 200;
  std::string listClass_;
  std::string itemClass_;
  Window* dropWindow_ = nullptr;
  ListBox* dropList_ = nullptr;
};

}  // namespace vlm::kit
