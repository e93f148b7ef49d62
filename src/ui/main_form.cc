#include "ui/main_form.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include "base/thread_registry.h"
#include "core/game_client.h"
#include "core/game_control.h"
#include "core/launcher_context.h"
#include "core/messages.h"
#include "core/state.h"
#include "kit/box.h"
#include "kit/button.h"
#include "kit/global_manager.h"
#include "kit/label.h"
#include "kit/tab_box.h"
#include "kit/tray_icon.h"
#include "base/utf.h"
#include "ui/cef_dummy_control.h"
#include "ui/qt_dialog_presenter.h"
#include "ui/ui_fonts.h"

namespace vlm::ui {
namespace {

core::LauncherContext& Ctx() { return core::LauncherContext::Instance(); }

bool LauncherPassRunning() {
  return Ctx().publishedStateType != 0 && Ctx().publishedStatePass == core::State::kLauncherPass;
}

// No pass running, or a game pass past its download and apply steps.
bool IsPipelineIdle() {
  int type = Ctx().publishedStateType;
  if (type == 0) return true;
  return Ctx().publishedStatePass != core::State::kLauncherPass && (type < 1 || type > 6);
}

std::string ForLanguage(const std::map<std::string, std::string>& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

}  // namespace

MainForm::MainForm() = default;

MainForm::~MainForm() {
  if (Ctx().mainWindow == this) Ctx().SetMainWindow(nullptr);
}

std::string MainForm::GetWindowClassName() const { return core::kLauncherWindowClass; }

std::unique_ptr<kit::Control> MainForm::CreateControl(const std::string& type) {
  if (type == "CefControl") return std::make_unique<CefDummyControl>();
  return nullptr;
}

void MainForm::InitWindow() {
  AttachEvent(kit::EventType::kClick, [this](const kit::EventArgs& e) {
    if (e.sender->name() == "btn_close") RequestClose();
    return true;
  });
  title_ = FindControlAs<kit::Label>("wnd_title");
  version_ = FindControlAs<kit::Label>("text_version");
  titleMain_ = FindControlAs<kit::Label>("text_title_main");
  titleSub_ = FindControlAs<kit::Label>("text_title_sub");
  RefreshTitles();

  gameButton_ = FindControlAs<kit::Button>("btn_game");
  assets_ = FindControlAs<kit::TabBox>("tab_assets");
  if (gameButton_) {
    gameButton_->SetTextId("STRING_START_GAME");
    gameButton_->SetEnabled(false);
  }
  links_ = FindControlAs<kit::Box>("jump_links");
  RebuildLinkBar();
  OpenPort();
  Ctx().SetMainWindow(this, handle());
  QtDialogPresenter::RegisterOwner(handle(), this);

  // The tray's texts are taken once, as the window is made.
  auto& gm = kit::GlobalManager::Instance();
  const QImage* icon = gm.GetImage(gm.ThemePath("main/img_icon_24x24.png"));
  if (icon) setWindowIcon(QIcon(QPixmap::fromImage(*icon)));
  tray_ = std::make_unique<kit::TrayIcon>();
  if (icon) tray_->SetIcon(*icon);
  tray_->AddMenuItem(core::kMsgShowMainWindow, Ctx().GetString("STRING_NOTIFYTRAY_OPEN"));
  tray_->AddMenuItem(core::kMsgExitLauncher, Ctx().GetString("STRING_NOTIFYTRAY_EXIT"));
  std::weak_ptr<bool> alive = GetWeakFlag();
  tray_->onCommand = [this, alive](int command) {
    if (!alive.expired()) Send(static_cast<uint32_t>(command), 0, 0);
  };
  tray_->onDoubleClick = [this, alive]() {
    if (!alive.expired()) Send(core::kMsgShowMainWindow, 2, 0);
  };
  tray_->Show();
}

void MainForm::ShowGameNotification(const core::GameNotification& n) {
  if (!tray_) return;
  std::u16string title = n.title.substr(0, core::GameNotification::kTitleChars);
  std::u16string text = n.text.substr(0, core::GameNotification::kTextChars);
  if (!tray_->ShowBalloon(base::Utf16ToUtf8(title), base::Utf16ToUtf8(text))) return;
  QApplication::alert(this);
}

void MainForm::OpenPort() {
  std::weak_ptr<bool> alive = GetWeakFlag();
  auto visible = visible_;
  port_ = platform::MessagePort::Open(
      {core::kLauncherMarker, core::kLauncherWindowClass},
      [alive, visible](const platform::WindowMessage& m) -> int64_t {
        // The port's own thread: answer what needs no window, hand the rest to thread 0.
        if (m.msg == platform::kMsgQueryVisible) return visible->load() ? 1 : 0;
        if (m.msg == platform::kMsgCopyData) {
          // The record's kind travels in lparam (wparam names the sender); kind 0 is a
          // game notification, anything else is not ours.
          auto notification = m.lparam == 0 ? core::GameNotification::Parse(m.payload) : std::nullopt;
          if (!notification) return 0;
          base::ThreadRegistry::PostTask(base::kUiThread, [alive, n = *notification]() {
            auto* form = dynamic_cast<MainForm*>(core::LauncherContext::Instance().mainWindow);
            if (!alive.expired() && form) form->ShowGameNotification(n);
          });
          return 1;
        }
        uint32_t msg = m.msg == platform::kMsgActivate ? 0 : m.msg;
        base::ThreadRegistry::PostTask(base::kUiThread, [alive, m, msg]() {
          auto& ctx = core::LauncherContext::Instance();
          if (alive.expired() || !ctx.mainWindow) return;
          if (msg == 0) ctx.mainWindow->Send(core::kMsgShowMainWindow, 0, 0);
          else ctx.mainWindow->Send(m.msg, m.wparam, m.lparam);
        });
        return 0;
      });
}

int64_t MainForm::Send(uint32_t message, uint64_t wparam, int64_t lparam) {
  return SendMessage(message, wparam, lparam);
}

int64_t MainForm::HandleMessage(uint32_t msg, uint64_t wparam, int64_t lparam, bool& handled) {
  handled = true;
  switch (msg) {
    case core::kMsgShowMainWindow:
      ShowMainWindow(wparam, lparam);
      return 0;
    case core::kMsgHideToTray:
      if (kit::Window* settings = kit::GlobalManager::Instance().FindWindowByClass("SettingForm")) settings->close();
      ShowWindow(false);
      return 0;
    case core::kMsgExitLauncher:
      Close(0);
      return 0;
    case core::kMsgRefreshMain:
    case core::kMsgRefreshGameButton:
      RefreshTitles();
      RefreshGameButton();
      return 0;
    case core::kMsgReloadAll:
      RefreshTitles();
      RefreshGameButton();
      RebuildLinkBar();
      return 0;
    case core::kMsgWindowActivated: {
      auto& ctx = Ctx();
      if (!ctx.languageChanged) return 0;
      ctx.languageChanged = false;
      std::weak_ptr<bool> alive = GetWeakFlag();
      std::string code = ctx.languageCode;
      // A task of its own, after the message that triggered it has returned.
      base::ThreadRegistry::PostTask(base::kUiThread, [this, alive, code]() {
        if (!alive.expired()) ApplyLanguageSwitch(code);
      });
      return 0;
    }
    default:
      handled = false;
      return kit::WindowImplBase::HandleMessage(msg, wparam, lparam, handled);
  }
}

void MainForm::ApplyLanguageSwitch(const std::string& code) {
  auto& gm = kit::GlobalManager::Instance();
  if (gm.language() == code) return;
  gm.SetLanguage(code);
  ApplyUiFonts();
  gm.ReloadLanguage();
  gm.RefreshAllWindows();
  if (Ctx().LoadDisplayConfig()) Send(core::kMsgReloadAll, 0, 0);
}

void MainForm::RefreshTitles() {
  if (title_) title_->SetTextId("STRING_GAME_TITLE");
  if (version_) version_->SetText(Ctx().gameDisplayVersion);
  if (titleMain_) titleMain_->SetText(ForLanguage(Ctx().titles, "title_main"));
  if (titleSub_) titleSub_->SetText(ForLanguage(Ctx().titles, "title_sub"));
}

void MainForm::RefreshGameButton() {
  if (!gameButton_ || !assets_) return;
  auto& ctx = Ctx();
  int type = ctx.publishedStateType;
  if (LauncherPassRunning()) {
    gameButton_->SetEnabled(false);
    return;
  }
  if (!IsPipelineIdle()) {
    gameButton_->SetEnabled(false);
    assets_->SelectItem(type <= 3 ? 3 : 2);
    return;
  }
  std::string id = "STRING_START_GAME";
  int page = 0;
  if (ctx.TmpGameVersionMapExists()) id = "STRING_DOWNLOAD_CONTINUE";
  else if (!core::GameExeExists(ctx.settings.gamePath)) {
    id = "STRING_GET_GAME";
    page = 1;
  } else if (ctx.GameVersionChanged()) id = "STRING_UPDATE_GAME";
  gameButton_->SetTextId(id);
  gameButton_->SetEnabled(true);
  assets_->SelectItem(page);
}

void MainForm::RebuildLinkBar() {
  if (!links_) return;
  links_->RemoveAll();
  for (const core::MenuLink& link : Ctx().menuLinks) {
    auto button = std::make_unique<kit::Button>();
    // Image paths of the display configuration are relative to the theme folder.
    button->SetResourceDir("");
    button->SetWidthSpec(kit::SizeSpec::Auto());
    button->SetHeightSpec(kit::SizeSpec::Auto());
    button->SetBkImage(link.normalImage);
    button->SetStateImage(kit::ControlState::kHot, link.hotImage);
    button->SetUserData(link.linkKey);
    if (!link.tooltip.empty()) button->SetTooltip(Ctx().GetString(link.tooltip));
    std::string key = link.linkKey;
    button->AttachClick([key](const kit::EventArgs&) {
      Ctx().OpenLink(key, true);
      return true;
    });
    links_->Add(std::move(button));
  }
}

void MainForm::RequestClose() {
  auto& ctx = Ctx();
  if (ctx.settings.closeToHide) {
    // Hiding keeps every download going: nothing to confirm.
    ChooseShutdownAction();
    return;
  }
  int type = ctx.publishedStateType;
  bool busy = LauncherPassRunning() || (type >= 1 && type <= 6) || ctx.publishedPreDownload.load();
  if (!busy) {
    ChooseShutdownAction();
    return;
  }
  std::weak_ptr<bool> alive = GetWeakFlag();
  ctx.ShowMessageBox(
      0, "STRING_NOTICE", "STRING_CLOSE_CONFIRM_FOR_DOWNLOAD", "STRING_CANCEL", "STRING_CONFIRM",
      [this, alive](int result) {
        if (result == 1 && !alive.expired()) ChooseShutdownAction();
      },
      true);
}

void MainForm::ChooseShutdownAction() {
  auto& ctx = Ctx();
  if (!(ctx.settingsCreated && ctx.settingsCreatedNotice)) {
    SendMessage(ctx.settings.closeToHide ? core::kMsgHideToTray : core::kMsgExitLauncher);
    return;
  }
  // Asked once, on the first run after the settings were created.
  ctx.settingsCreatedNotice = false;
  std::weak_ptr<bool> alive = GetWeakFlag();
  ctx.ShowOptionsBox("STRING_SHUT_OPTION_NOTICE", "shutdown_options",
                     {"STRING_SHUT_OPTION_TRAYICON", "STRING_SHUT_OPTION_EXIT"}, "STRING_CONFIRM",
                     [this, alive](int index) {
                       auto& ctx = Ctx();
                       ctx.settings.closeToHide = index != 1;
                       ctx.SaveSettings();
                       ctx.PostToUi(core::kMsgRefreshMain, 0, 0);
                       if (!alive.expired()) SendMessage(index == 1 ? core::kMsgExitLauncher : core::kMsgHideToTray);
                     });
}

void MainForm::ShowMainWindow(uint64_t wparam, int64_t lparam) {
  ShowWindow(true, true);
  if (auto* close = FindControl("btn_close")) close->ResetHot();
  if (LauncherPassRunning() || !IsPipelineIdle()) return;
  if (wparam == 1) Ctx().RestartGameUpdate(lparam == 1, false);
  else if (wparam == 2) Ctx().RestartUpdate();
}

void MainForm::showEvent(QShowEvent* event) {
  visible_->store(true);
  kit::WindowImplBase::showEvent(event);
}

void MainForm::hideEvent(QHideEvent* event) {
  visible_->store(false);
  kit::WindowImplBase::hideEvent(event);
}

void MainForm::OnFinalMessage() {
  QtDialogPresenter::UnregisterOwner(handle());
  if (Ctx().mainWindow == this) Ctx().SetMainWindow(nullptr);
  port_.reset();
  tray_.reset();
  if (links_) links_->RemoveAll();
  // Closing the main window ends the UI loop and with it the process.
  QCoreApplication::exit(0);
}

}  // namespace vlm::ui
