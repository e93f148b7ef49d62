#include <gtest/gtest.h>

#include <QPointer>

#include "core/game_client.h"
#include "core/launcher_context.h"
#include "core/messages.h"
#include "kit/box.h"
#include "kit/global_manager.h"
#include "kit/label.h"
#include "kit/tray_icon.h"
#include "platform/platform.h"
#include "ui/kit_string_table.h"
#include "ui/main_form.h"
#include "ui_test_util.h"

namespace vlm::ui {
namespace {

using testing::PumpUntil;

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& ctx = core::LauncherContext::Instance();
    ctx.readSkinFile = [](const std::string& name, std::string& out) {
      auto& gm = kit::GlobalManager::Instance();
      return gm.ReadFile(gm.ThemePath(name), out);
    };
    ctx.SetStringTable(&strings_);
    ctx.languageCode = "en";
    ASSERT_TRUE(ctx.LoadDisplayConfig());
    form_ = new MainForm();
    ASSERT_TRUE(form_->CreateWindow(nullptr, "Launcher"));
    form_->ShowWindow();
    form_->EnsureLayout();
  }
  void TearDown() override {
    auto& ctx = core::LauncherContext::Instance();
    delete form_.data();
    auto& gm = kit::GlobalManager::Instance();
    gm.SetLanguage("en");
    gm.ReloadLanguage();
    ctx.languageCode = "en";
    ctx.readSkinFile = nullptr;
    ctx.SetStringTable(nullptr);
  }
  std::string Text(const char* name) { return form_->FindControl(name)->GetText(); }

  KitStringTable strings_;
  QPointer<MainForm> form_;
};

TEST_F(MainFormTest, RegistersItselfAndShowsTheDisplayConfiguration) {
  auto& ctx = core::LauncherContext::Instance();
  EXPECT_EQ(ctx.mainWindow, form_.data());
  EXPECT_EQ(Text("wnd_title"), "VELMORA");
  EXPECT_EQ(Text("text_title_main"), "Beyond the twin moons,\nyour legend awaits");
  // The community links of the JP configuration: discord, twitter, then the FAQ.
  auto* links = form_->FindControlAs<kit::Box>("jump_links");
  ASSERT_EQ(links->count(), 3u);
  EXPECT_EQ(links->GetItemAt(0)->userData(), "Forum_discord");
  EXPECT_EQ(links->GetItemAt(2)->userData(), "FAQ");
  EXPECT_EQ(links->GetItemAt(0)->rect().size(), QSize(44, 44));
}

TEST_F(MainFormTest, LanguageSwitchAppliesWhenTheWindowBecomesNewestAgain) {
  auto& ctx = core::LauncherContext::Instance();
  ctx.languageCode = "ja";
  ctx.languageChanged = true;
  form_->SendMessage(core::kMsgWindowActivated);
  EXPECT_FALSE(ctx.languageChanged);
  auto* game = form_->FindControlAs<kit::Label>("btn_game");
  ASSERT_TRUE(PumpUntil([&] { return kit::GlobalManager::Instance().language() == "ja"; }));
  // Whatever the button says, it says it in Japanese now.
  const std::map<std::string, std::string> japanese = {{"STRING_GET_GAME", "ダウンロード"},
                                                        {"STRING_START_GAME", "ゲーム開始"}};
  ASSERT_EQ(japanese.count(game->textId()), 1u) << game->textId();
  EXPECT_EQ(game->GetText(), japanese.at(game->textId()));
  // The display configuration's override comes back after the reload.
  EXPECT_EQ(Text("wnd_title"), "VELMORA");
  EXPECT_EQ(Text("text_title_main"), "双月の彼方へ\n伝説はここから始まる");

  // Without the flag nothing is reloaded.
  ctx.languageCode = "en";
  form_->SendMessage(core::kMsgWindowActivated);
  testing::Pump();
  EXPECT_EQ(kit::GlobalManager::Instance().language(), "ja");
}

TEST_F(MainFormTest, AnotherProcessFindsTheWindowByItsMarkerAndCanActivateIt) {
  auto handles = platform::FindMarkedWindows(core::kLauncherMarker);
  ASSERT_FALSE(handles.empty());
  platform::WindowHandle h = core::LauncherContext::Instance().mainWindowHandle;
  EXPECT_NE(std::find(handles.begin(), handles.end(), h), handles.end());
  EXPECT_EQ(platform::SendWindowMessage(h, {platform::kMsgQueryVisible, 0, 0, {}}), 1);

  form_->SendMessage(core::kMsgHideToTray);
  EXPECT_FALSE(form_->isVisible());
  EXPECT_EQ(platform::SendWindowMessage(h, {platform::kMsgQueryVisible, 0, 0, {}}), 0);
  ASSERT_TRUE(platform::PostWindowMessage(h, {core::kMsgShowMainWindow, 0, 0, {}}));
  ASSERT_TRUE(PumpUntil([&] { return form_->isVisible(); }));
}

TEST_F(MainFormTest, TrayMenuCommandsAreSentToTheWindow) {
  ASSERT_NE(form_->trayIcon(), nullptr);
  using Items = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(form_->trayIcon()->menuItems(), (Items{{core::kMsgShowMainWindow, "Open launcher"}, {core::kMsgExitLauncher, "Exit"}}));
  form_->ShowWindow(false);
  form_->trayIcon()->onCommand(core::kMsgShowMainWindow);
  EXPECT_TRUE(form_->isVisible());
  form_->trayIcon()->onCommand(core::kMsgExitLauncher);
  ASSERT_TRUE(PumpUntil([&] { return form_.isNull(); }));
}

TEST_F(MainFormTest, OnlyCopyDataOfKindZeroIsAGameNotification) {
  platform::WindowHandle h = core::LauncherContext::Instance().mainWindowHandle;
  core::GameNotification n;
  n.title = u"Velmora";
  n.text = u"Your expedition has returned";
  EXPECT_EQ(platform::SendWindowMessage(h, {platform::kMsgCopyData, 1, 0, n.Serialize()}), 1);
  EXPECT_EQ(platform::SendWindowMessage(h, {platform::kMsgCopyData, 1, 7, n.Serialize()}), 0);
  EXPECT_EQ(platform::SendWindowMessage(h, {platform::kMsgCopyData, 1, 0, "short"}), 0);
  testing::Pump();  // no notification area here: nothing is shown, nothing breaks
  EXPECT_FALSE(form_.isNull());
}

TEST_F(MainFormTest, ExitClosesTheWindowAndUnregistersIt) {
  form_->SendMessage(core::kMsgExitLauncher);
  ASSERT_TRUE(PumpUntil([&] { return form_.isNull(); }));
  EXPECT_EQ(core::LauncherContext::Instance().mainWindow, nullptr);
  EXPECT_TRUE(platform::FindMarkedWindows(core::kLauncherMarker).empty());
}

}  // namespace
}  // namespace vlm::ui
