#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kit/modal_window.h"

namespace vlm::ui {

// Confirmation before a pre-download starts, with its size and the free space of the
// pre-download drive. Confirm and Enter give 1; cancel, Esc, the close button and the
// system close give 0.
class PreDlcForm : public kit::ModalWindow {
 public:
  using FreeSpaceFn = std::function<bool(const std::string& path, uint64_t& free)>;
  static constexpr int kArabic = 13;

  PreDlcForm();
  explicit PreDlcForm(FreeSpaceFn freeSpace) : freeSpace_(std::move(freeSpace)) {}

  std::string GetSkinFolder() override { return "predlc"; }
  std::string GetSkinFile() override { return "skin.xml"; }
  std::string GetWindowClassName() const override { return "PreDlcForm"; }
  void InitWindow() override;

 protected:
  bool OnKeyDown(const kit::KeyEvent& event) override;

 private:
  void FillSizes();

  FreeSpaceFn freeSpace_;
};

}  // namespace vlm::ui
