#pragma once

#include <memory>
#include <string>

#include "kit/window.h"

namespace vlm::kit {

// A window built from a layout of the skin package. Subclasses name the layout and
// attach behaviour to named controls in InitWindow.
class WindowImplBase : public Window {
 public:
  virtual std::string GetSkinFolder() = 0;
  virtual std::string GetSkinFile() = 0;
  virtual std::string GetWindowClassName() const = 0;
  // Called once the layout is built and the window exists (hidden).
  virtual void InitWindow() {}
  // Makes controls of kinds the kit does not know; nullptr for the kit's own.
  virtual std::unique_ptr<Control> CreateControl(const std::string& type) { return nullptr; }

  // Creates the window with its own class name.
  bool CreateWindow(Window* owner, const std::string& title = {}) { return Create(owner, GetWindowClassName(), title); }
  const std::string& buildError() const { return buildError_; }

 protected:
  bool OnCreate() override;

 private:
  std::string buildError_;
};

}  // namespace vlm::kit
