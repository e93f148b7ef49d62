#pragma once

#include <functional>
#include <string>

#include "core/launcher_context.h"
#include "kit/list_box.h"
#include "kit/modal_window.h"

namespace vlm::kit {
class Button;
class CheckBox;
class Combo;
class Label;
class Option;
class RichEdit;
}  // namespace vlm::kit

namespace vlm::ui {

class SettingForm;

// What a speed edit shows while the user types: its integer value capped at the
// maximum (leading zeros vanish); empty stays empty.
std::string CapSpeedText(const std::string& text);
// The value a speed edit settles on when it is left or confirmed: 100..10240, 100 when empty.
int CommitSpeedText(const std::string& text);
inline constexpr int kMinSpeedLimit = 100;
inline constexpr int kMaxSpeedLimit = 10240;

namespace SettingComponents {

// One page of the settings list; built from "setting/tab_page<n>.xml".
class TabPage : public kit::ListContainerElement {
 public:
  virtual void InitControls(const std::string& name, SettingForm* form);
  virtual void ReleaseControls() {}
  // Enabled states and texts that follow the launcher's state.
  virtual void Refresh() {}
  virtual void OnScrolled() {}

 protected:
  // The context of the window the page belongs to.
  core::LauncherContext& ctx() const;
  std::string pageName_;
  SettingForm* form_ = nullptr;
};

class TabPageNormal : public TabPage {
 public:
  void InitControls(const std::string& name, SettingForm* form) override;
  void ReleaseControls() override;
  void OnScrolled() override;

 private:
  struct SpeedGroup {
    kit::Option* noLimit = nullptr;
    kit::Option* limit = nullptr;
    kit::RichEdit* edit = nullptr;
  };
  void InitLanguageList();
  void InitSpeedGroup(const std::string& prefix, bool core::Settings::*limit,
                      int32_t core::Settings::*speed);

  kit::Combo* languages_ = nullptr;
};

class TabPageResource : public TabPage {
 public:
  void InitControls(const std::string& name, SettingForm* form) override;
  void ReleaseControls() override;
  void Refresh() override;

 private:
  void FindGame();
  void Repair();

  kit::Button* findGame_ = nullptr;
  kit::Button* repair_ = nullptr;
  kit::Label* gamePath_ = nullptr;
};

class TabPageVersion : public TabPage {
 public:
  void InitControls(const std::string& name, SettingForm* form) override;
  void ReleaseControls() override;
  void Refresh() override;

 private:
  kit::Button* launcherUpdate_ = nullptr;
  kit::Button* gameUpdate_ = nullptr;
  kit::Label* launcherVersion_ = nullptr;
  kit::Label* gameVersion_ = nullptr;
};

class TabLabel : public kit::ListContainerElement {};

}  // namespace SettingComponents

// The settings window over the main window. The user edits a working copy; confirm hands
// it to ApplySettings, cancel drops it. Game folder, repair and the two update buttons act
// at once.
class SettingForm : public kit::ModalWindow {
 public:
  static constexpr int kPageCount = 3;

  // `ctx` outlives the window; its settings are what the window edits.
  explicit SettingForm(core::LauncherContext& ctx) : ctx_(ctx) {}
  core::LauncherContext& context() const { return ctx_; }

  std::string GetSkinFolder() override { return "setting"; }
  std::string GetSkinFile() override { return "skin.xml"; }
  std::string GetWindowClassName() const override { return "SettingForm"; }
  void InitWindow() override;

  void ShowPage(int index);
  void Confirm();
  void Cancel();
  // Every page's Refresh (the main window's refresh message while this window exists).
  void RefreshPages();

  core::Settings& workingCopy() { return workingCopy_; }
  int currentLabel() const { return currentLabel_; }
  // Stands for this window where the core names dialog owners by handle.
  uint64_t dialogOwner() const { return reinterpret_cast<uint64_t>(this); }

 protected:
  void OnClosing() override;

 private:
  // Esc and Enter, before the focused control sees them.
  bool OnKey(const kit::KeyEvent& event, kit::Control* focused);
  void OnLabelChosen();
  void OnPagesScrolled();
  void HighlightLabel(int index);
  // Where page `index` starts inside the scrolled list (0 when it has no offset).
  int PageTop(int index) const;

  core::LauncherContext& ctx_;
  core::Settings workingCopy_;
  int currentLabel_ = -1;
  kit::ListBox* labels_ = nullptr;
  kit::ListBox* pages_ = nullptr;
  // Where a label's scroll is headed; its one report on arrival changes nothing.
  int labelScrollTarget_ = -1;
};

// Opens the settings window over `owner` (the main window); `onClose` gets 1 after
// confirm, 0 after cancel, on a later turn. False when the window could not be built.
bool ShowSettingForm(core::LauncherContext& ctx, kit::Window* owner,
                     std::function<void(int)> onClose);
// Refreshes the open settings window's pages, if there is one.
void RefreshSettingForm();

}  // namespace vlm::ui
