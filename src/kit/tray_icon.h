#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/image.h"

namespace vlm::kit {

// The notification-area icon: a menu of commands, a double-click, and balloons.
class TrayIcon {
 public:
  TrayIcon();
  ~TrayIcon();

  void SetIcon(const Image& image);
  void SetTooltip(const std::string& text);
  // Menu items in order; the texts are taken as given (they are not re-translated).
  void AddMenuItem(int command, const std::string& text);
  const std::vector<std::pair<int, std::string>>& menuItems() const { return items_; }
  std::function<void(int command)> onCommand;
  std::function<void()> onDoubleClick;
  void Show();
  void Hide();
  // False when the desktop has no notification area that takes balloons.
  bool ShowBalloon(const std::string& title, const std::string& text);

 private:
  // The backend's icon and menu.
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<std::pair<int, std::string>> items_;
};

}  // namespace vlm::kit
