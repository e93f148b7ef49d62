#pragma once

#include <atomic>
#include <memory>

#include "core/game_client.h"
#include "core/message_sink.h"
#include "ui/main_components.h"
#include "kit/window_impl_base.h"
#include "platform/platform.h"
#include "ui/activity_view.h"

namespace vlm::kit {
class Box;
class Button;
class Label;
class TabBox;
class TrayIcon;
}  // namespace vlm::kit

namespace vlm::core {
class LauncherContext;
}  // namespace vlm::core
namespace vlm::download {
class DownloadManager;
}  // namespace vlm::download

namespace vlm::ui {

// The launcher's main window: built from "main/skin.xml", the sink of the pipeline's
// messages and the window a second launcher or the game finds by its marker.
class MainForm : public kit::WindowImplBase, public core::MessageSink {
 public:
  // Built on the UI thread with the context and the engine it shows; both outlive it.
  MainForm(core::LauncherContext& ctx, download::DownloadManager& downloads);
  ~MainForm() override;

  std::string GetSkinFolder() override { return "main"; }
  std::string GetSkinFile() override { return "skin.xml"; }
  std::string GetWindowClassName() const override;
  std::unique_ptr<kit::Control> CreateControl(const std::string& type) override;
  void InitWindow() override;

  // core::MessageSink: the worker's messages, delivered on the UI thread.
  int64_t Send(uint32_t message, uint64_t wparam, int64_t lparam) override;
  int64_t HandleMessage(uint32_t msg, uint64_t wparam, int64_t lparam, bool& handled) override;

  void RefreshTitles();
  void RefreshGameButton();
  void OnGameButtonClick();
  void RebuildLinkBar();
  void RequestClose();
  void OpenSettings();
  void ChooseShutdownAction();
  void ShowMainWindow(uint64_t wparam, int64_t lparam);
  // A game's notification: a balloon, and when it was shown, a flash of the window.
  void ShowGameNotification(const core::GameNotification& notification);
  platform::WindowHandle handle() const { return port_ ? port_->handle() : 0; }
  kit::TrayIcon* trayIcon() const { return tray_.get(); }
  MainComponents::TabAsset* assetPage(int index) const { return index >= 0 && index < 4 ? assetPages_[index] : nullptr; }
  MainComponents::TabPreDlc* cornerPage(int index) const { return index >= 0 && index < 4 ? cornerPages_[index] : nullptr; }
  MainComponents::TabPreDlc* currentCornerPage() const;

 protected:
  void OnFinalMessage() override;
  void OnSystemClose() override { RequestClose(); }
  void OnShown(bool shown) override;

 private:
  void ApplyLanguageSwitch(const std::string& code);
  void OpenPort();
  void CreateAssetPages();
  void CreateCornerPages();
  void ReleasePages();
  void ShowAssetPage(int index);
  void OnCheckProgress(uint64_t counts, int64_t percent);
  void OnDownloadProgress(uint64_t total, int64_t downloaded);
  void OnDownloadSpeed(uint64_t seconds, int64_t bytesPerSecond);
  void OnDownloadPaused(bool paused);
  void OnPreDlcTab(uint64_t page, int64_t code);
  void AnswerGameQuery(uint32_t msg);
  MainComponents::TabAssetDownload* assetDownloadPage() const;
  MainComponents::TabPreDlcDownload* cornerDownloadPage() const;
  bool EnginePaused() const;
  // A pre-download whose files are transferring takes the engine's progress messages.
  bool PreDownloadTransferring() const;

  core::LauncherContext& ctx_;
  download::DownloadManager& downloads_;

  kit::Label* title_ = nullptr;
  kit::Label* version_ = nullptr;
  kit::Label* titleMain_ = nullptr;
  kit::Label* titleSub_ = nullptr;
  kit::Button* gameButton_ = nullptr;
  kit::TabBox* assets_ = nullptr;
  kit::TabBox* corner_ = nullptr;
  MainComponents::TabAsset* assetPages_[4] = {};
  MainComponents::TabPreDlc* cornerPages_[4] = {};
  // The button's text while downloads are paused, given back on resume.
  std::string savedGameButtonTextId_;
  kit::Box* links_ = nullptr;
  std::unique_ptr<platform::MessagePort> port_;
  std::unique_ptr<kit::TrayIcon> tray_;
  ActivityView activity_;
  // Read by the port's thread when another process asks whether we are visible.
  std::shared_ptr<std::atomic<bool>> visible_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace vlm::ui
