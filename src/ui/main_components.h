#pragma once

// The main window's two tab strips: the asset strip under the artwork (what the update
// pipeline does to the game) and the pre-download corner (fetching the next version in
// the background). Each page is built from its own layout of the "main" folder.

#include <cstdint>
#include <memory>
#include <string>

#include "kit/box.h"
#include "kit/builder.h"

namespace vlm::kit {
class Button;
class Label;
class Progress;
class TabBox;
class Window;
}  // namespace vlm::kit

namespace vlm::core {
class LauncherContext;
}  // namespace vlm::core
namespace vlm::download {
class DownloadManager;
}  // namespace vlm::download

namespace vlm::ui::MainComponents {

// ---- Texts shared by the pages ------------------------------------------------------------
// "24.00% (1.20GB/5.00GB)" in the language's way of writing numbers.
std::string AssetPercentLine(int64_t downloaded, int64_t total, int languageType);
// "24%", in the language's way ("%24" in Turkish).
std::string CornerPercent(int percent, int languageType);
// "1.20GB" and "3.75MB/s" in the language's way.
std::string SizeText(int64_t bytes, int languageType);
std::string SpeedText(int64_t bytesPerSecond, int languageType);
// A language template with its one "%ls"/"%s" filled; never used as a printf format.
std::string FillLanguageTemplate(const core::LauncherContext& ctx, const std::string& id,
                                 const std::string& value);
// The pipeline is in a step that shares the download engine with a pre-download.
bool IsBusyForPreDlc(const core::LauncherContext& ctx);
// The template of the asset strip's info line: the launcher's own update, a repair or
// the game's download, each with a paused form.
const char* DownloadTemplateId(const core::LauncherContext& ctx, bool paused);
// Switches a button's class without letting the class's image size resize it.
void SwitchButtonClass(kit::Button* button, const std::string& className);

// A page of one of the strips, built from the layout of `layoutFile` (whose root gives it
// its direction); its named controls are looked up inside the page only.
class Page : public kit::Box {
 public:
  bool Load(const std::string& layoutFile, const kit::CreateControlFn& create = {});
  // The context and engine of the window that shows the page; bound before InitControls.
  void Bind(core::LauncherContext& ctx, download::DownloadManager& downloads) {
    ctx_ = &ctx;
    downloads_ = &downloads;
  }
  virtual void InitControls() {}
  virtual void ReleaseControls() {}

 protected:
  core::LauncherContext& ctx() const { return *ctx_; }
  download::DownloadManager& downloads() const { return *downloads_; }

  template <typename T>
  T* Find(const std::string& name) const {
    return dynamic_cast<T*>(FindSubControl(name));
  }

 private:
  core::LauncherContext* ctx_ = nullptr;
  download::DownloadManager* downloads_ = nullptr;
};

// ---- Asset strip ------------------------------------------------------------------------------

class TabAsset : public Page {
 public:
  virtual void Refresh() {}
};

class TabAssetSetup : public TabAsset {
 public:
  void InitControls() override;
  void ReleaseControls() override;
  void Refresh() override;

 private:
  void OnSetPath();
  kit::Label* title_ = nullptr;
  kit::Label* path_ = nullptr;
};

class TabAssetDownload : public TabAsset {
 public:
  void InitControls() override;
  void ReleaseControls() override;
  void Refresh() override;
  void SetBytes(int64_t total, int64_t downloaded);
  void SetSpeed(int32_t seconds, int64_t bytesPerSecond);
  void SetPaused(bool paused);
  // Check progress while this page is shown.
  void SetCheckProgress(int percent);

  int64_t totalBytes = 0;
  int64_t downloadedBytes = 0;
  int64_t speed = 0;
  int32_t remainingSeconds = 0;

 private:
  void ComposeInfo();
  void ComposeSpeedAndTime();
  // While paused the texts say so; speed and time would only show frozen values.
  bool paused_ = false;
  kit::Label* info_ = nullptr;
  kit::Label* time_ = nullptr;
  kit::Label* speedText_ = nullptr;
  kit::Progress* progress_ = nullptr;
  kit::Button* control_ = nullptr;
};

class TabAssetCheck : public TabAsset {
 public:
  void InitControls() override;
  void ReleaseControls() override;
  void Refresh() override;
  void SetCheckProgress(int percent, uint32_t counts);

 private:
  kit::Label* title_ = nullptr;
  kit::Label* count_ = nullptr;
  kit::Progress* progress_ = nullptr;
};

// ---- Pre-download corner ---------------------------------------------------------------------

class TabPreDlc : public Page {
 public:
  explicit TabPreDlc(kit::TabBox* corner = nullptr) : corner_(corner) {}
  virtual void Refresh(int code) {}
  // Tells the game what the corner offers.
  virtual void ReportState();
  virtual int StateCode() const { return 0; }

 protected:
  kit::TabBox* corner_;
};

class TabPreDlcBefore : public TabPreDlc {
 public:
  using TabPreDlc::TabPreDlc;
  void InitControls() override;
  void ReleaseControls() override;
  void Refresh(int code) override;
  int StateCode() const override { return 1; }

 private:
  void OnClick();
  void Start(bool reportStart);
  kit::Button* button_ = nullptr;
  kit::Label* info_ = nullptr;
  kit::Box* hint_ = nullptr;
};

class TabPreDlcDownload : public TabPreDlc {
 public:
  using TabPreDlc::TabPreDlc;
  void InitControls() override;
  void ReleaseControls() override;
  void Refresh(int code) override;
  int StateCode() const override;
  void SetBytes(int64_t total, int64_t downloaded);
  void SetSpeed(int32_t seconds, int32_t bytesPerSecond);
  void SetPaused(bool paused);
  void Tick();
  void OpenPopup();
  void ClosePopup();
  // Held back: busy pipeline, paused engine or a parked state code.
  bool Held() const;

  int32_t stateCode = 0;
  int32_t savedStateCode = 0;
  int64_t totalBytes = 0;
  int64_t downloadedBytes = 0;
  int32_t remainingSeconds = 0;
  int32_t speed = 0;
  int32_t dotStep = 0;
  std::string sizeText = "(--/--)";
  std::string timeText = "--:--:--";
  std::string speedText = "0.00KB/s";

 private:
  void OnClick();
  void ComposePercent();
  void ShowTitle();
  void PushPopupTexts();
  kit::Button* button_ = nullptr;
  kit::Label* title_ = nullptr;
  kit::Label* info_ = nullptr;
  kit::Progress* progress_ = nullptr;
  kit::Box* hint_ = nullptr;
  kit::Window* popup_ = nullptr;
  std::weak_ptr<bool> popupAlive_;
};

class TabPreDlcFinish : public TabPreDlc {
 public:
  using TabPreDlc::TabPreDlc;
  void InitControls() override;
  void ReleaseControls() override { info_ = nullptr; }
  void Refresh(int code) override;
  int StateCode() const override { return 4; }

 private:
  kit::Label* info_ = nullptr;
};

}  // namespace vlm::ui::MainComponents
