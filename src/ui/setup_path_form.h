#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kit/modal_window.h"

namespace vlm::kit {
class Label;
}

namespace vlm::ui {

// The install folder before the first install: where the game goes, the space it needs
// and the space the drive has, a way to pick another folder. Install gives 1; Esc, the
// close button and the system close give 0; Enter installs.
class SetupPathForm : public kit::ModalWindow {
 public:
  // Free bytes for the user on the drive of a path; false when they cannot be read.
  using FreeSpaceFn = std::function<bool(const std::string& path, uint64_t& free)>;
  static constexpr const char* kGameFolderName = "Velmora Game";
  // Longest install folder the game's own paths leave room for.
  static constexpr int kMaxInstallFolderLength = 259;

  SetupPathForm();
  explicit SetupPathForm(FreeSpaceFn freeSpace) : freeSpace_(std::move(freeSpace)) {}

  std::string GetSkinFolder() override { return "setup"; }
  std::string GetSkinFile() override { return "skin.xml"; }
  std::string GetWindowClassName() const override { return "SetupPathForm"; }
  void InitWindow() override;

  // Shows the install folder for a folder the user picked (`commit`: and stores it as
  // the game folder). Refuses, with a notice, a drive whose space cannot be read and a
  // folder too long for the game; nothing changes then.
  void ShowInstallPath(const std::string& picked, bool commit);
  // The picked folder with the game's folder name joined on; a drive root takes no
  // separator of its own.
  static std::string InstallFolderFor(const std::string& picked);

 protected:
  bool OnKeyDown(const kit::KeyEvent& event) override;

 private:
  // False, with the notice, when the drive's free space cannot be read.
  bool ReadFreeSpace(const std::string& path, uint64_t& free);
  void ShowSpaceLines(uint64_t free);
  void OpenFolderPicker();

  FreeSpaceFn freeSpace_;
  kit::Label* path_ = nullptr;
  kit::Label* needSpace_ = nullptr;
  kit::Label* freeSpaceLabel_ = nullptr;
};

}  // namespace vlm::ui
