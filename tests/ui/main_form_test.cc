/*
 * Tests the launcher's main form against the shared LauncherContext and kit GlobalManager
 * singletons. Each test gets a fresh MainForm built in SetUp after a skin reader, a string table
 * and English are installed. TearDown deletes the form and restores those globals, so a test that
 * switches language does not leak into the next. Input reaches the form either directly through
 * SendMessage or as platform window messages sent to the handle the context publishes, and queued
 * effects are awaited with PumpUntil. The progress fixture drives pipeline states and resets the
 * context fields it touches, and a last standalone test lays out the Arabic progress line right to
 * left with QTextLayout.
 */
#include <gtest/gtest.h>

#include <QTextLayout>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "core/game_client.h"
#include "core/launcher_context.h"
#include "download/download_manager.h"
#include "core/messages.h"
#include "kit/box.h"
#include "kit/global_manager.h"
#include "kit/button.h"
#include "kit/label.h"
#include "kit/tab_box.h"
#include "kit/tray_icon.h"
#include "platform/platform.h"
#include "ui/kit_string_table.h"
#include "ui/main_components.h"
#include "ui/main_form.h"
#include "ui_test_util.h"

namespace vlm::ui {
namespace {

using testing::PumpUntil;

// The fixture owns the window for one test, and every test body can assume a created, shown and
// laid-out form.
class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& ctx = core::LauncherContext::Instance();
    // Skin names are resolved through the global manager's theme path and read from there. The
    // hook is set before LoadDisplayConfig and window creation, and TearDown clears it again.
    ctx.readSkinFile = [](const std::string& name, std::string& out) {
      auto& gm = kit::GlobalManager::Instance();
      return gm.ReadFile(gm.ThemePath(name), out);
    };
    ctx.SetStringTable(&strings_);
    ctx.languageCode = "en";
    ASSERT_TRUE(ctx.LoadDisplayConfig());
    // The form is wired to the same context and download manager singletons that the tests later
    // mutate, so state published on the context is what the form reads.
    form_ = new MainForm(core::LauncherContext::Instance(), download::DownloadManager::Instance());
    ASSERT_TRUE(form_->CreateWindow(nullptr, "Launcher"));
    form_->ShowWindow();
    // Layout runs up front so control rects are real sizes; the link size check and the
    // pause-button size comparison depend on it.
    form_->EnsureLayout();
  }
  void TearDown() override {
    auto& ctx = core::LauncherContext::Instance();
    // Language is reset in both the kit manager and the context, because the language test leaves
    // "ja" in the manager after its reload.
    delete form_.get();
    auto& gm = kit::GlobalManager::Instance();
    gm.SetLanguage("en");
    gm.ReloadLanguage();
    ctx.languageCode = "en";
    ctx.readSkinFile = nullptr;
    ctx.SetStringTable(nullptr);
  }
  // The named control must exist, because the FindControl result is dereferenced unchecked.
  std::string Text(const char* name) { return form_->FindControl(name)->GetText(); }

  // The context holds a pointer to this table from SetUp until TearDown clears it, so the table
  // outlives every use.
  KitStringTable strings_;
  // form_ is a WindowRef, which the exit tests watch turn null once the window closes itself.
  kit::WindowRef<MainForm> form_;
};

// Creating the window registers the form as the context's main window sink. The titles come from
// the display configuration rather than the plain string table.
TEST_F(MainFormTest, RegistersItselfAndShowsTheDisplayConfiguration) {
  auto& ctx = core::LauncherContext::Instance();
  EXPECT_EQ(ctx.mainWindowSink(), form_.get());
  EXPECT_EQ(Text("wnd_title"), "VELMORA");
  EXPECT_EQ(Text("text_title_main"), "Beyond the twin moons,\nyour legend awaits");
  // The community links of the JP configuration: discord, twitter, then the FAQ.
  auto* links = form_->FindControlAs<kit::Box>("jump_links");
  ASSERT_EQ(links->count(), 3u);
  EXPECT_EQ(links->GetItemAt(0)->userData(), "Forum_discord");
  EXPECT_EQ(links->GetItemAt(2)->userData(), "FAQ");
  // This is 44 by 44 after the layout done in SetUp.
  EXPECT_EQ(links->GetItemAt(0)->rect().size(), kit::Size(44, 44));
}

// The activation message consumes the languageChanged flag at once, while the language reload
// itself completes only after pumping.
TEST_F(MainFormTest, LanguageSwitchAppliesWhenTheWindowBecomesNewestAgain) {
  auto& ctx = core::LauncherContext::Instance();
  // The context's language code is set first, so the reload that the activation triggers picks up
  // "ja".
  ctx.languageCode = "ja";
  ctx.languageChanged = true;
  form_->SendMessage(core::kMsgWindowActivated);
  EXPECT_FALSE(ctx.languageChanged);
  auto* game = form_->FindControlAs<kit::Label>("btn_game");
  ASSERT_TRUE(PumpUntil([&] { return kit::GlobalManager::Instance().language() == "ja"; }));
  // Whatever the button says, it says it in Japanese now.
  const std::map<std::string, std::string> japanese = {{"STRING_GET_GAME", "ダウンロード"},
                                                        {"STRING_START_GAME", "ゲーム開始"}};
  // Which text id the button shows depends on whether a game is installed. The map accepts either
  // id and fails with the id printed if the button shows a third.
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

// The marker lets another process find the launcher window without knowing its handle; the
// visibility query answers 1 while it is shown.
TEST_F(MainFormTest, AnotherProcessFindsTheWindowByItsMarkerAndCanActivateIt) {
  auto handles = platform::FindMarkedWindows(core::kLauncherMarker);
  ASSERT_FALSE(handles.empty());
  platform::WindowHandle h = core::LauncherContext::Instance().mainWindowHandle;
  EXPECT_NE(std::find(handles.begin(), handles.end(), h), handles.end());
  EXPECT_EQ(platform::SendWindowMessage(h, {platform::kMsgQueryVisible, 0, 0, {}}), 1);

  // Hidden only where a tray icon leads back; else minimised, still on the taskbar.
  for (bool tray : {true, false}) {
    SCOPED_TRACE(tray);
    // The tray check decides which way hiding goes: with a tray the window is hidden and the query
    // answers 0, without one it stays visible but minimised.
    form_->SetTrayCheck([tray] { return tray; });
    form_->SendMessage(core::kMsgHideToTray);
    if (tray) {
      EXPECT_FALSE(form_->IsVisible());
      EXPECT_EQ(platform::SendWindowMessage(h, {platform::kMsgQueryVisible, 0, 0, {}}), 0);
    } else {
      EXPECT_TRUE(form_->IsVisible());
      EXPECT_TRUE(form_->IsMinimized());
    }
    // A posted show message is handled asynchronously, so the loop waits for visible and not
    // minimised before the next round hides again.
    ASSERT_TRUE(platform::PostWindowMessage(h, {core::kMsgShowMainWindow, 0, 0, {}}));
    ASSERT_TRUE(PumpUntil([&] { return form_->IsVisible() && !form_->IsMinimized(); }));
  }
}

// The tray menu items carry the window's own message codes, so choosing one is the same as sending
// that message. Showing takes effect at once, while exiting closes the window asynchronously.
TEST_F(MainFormTest, TrayMenuCommandsAreSentToTheWindow) {
  ASSERT_NE(form_->trayIcon(), nullptr);
  using Items = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(form_->trayIcon()->menuItems(), (Items{{core::kMsgShowMainWindow, "Open launcher"}, {core::kMsgExitLauncher, "Exit"}}));
  form_->ShowWindow(false);
  form_->trayIcon()->onCommand(core::kMsgShowMainWindow);
  EXPECT_TRUE(form_->IsVisible());
  form_->trayIcon()->onCommand(core::kMsgExitLauncher);
  ASSERT_TRUE(PumpUntil([&] { return form_.isNull(); }));
}

// Copy data is answered 1 only when the third field is 0 and the payload parses as a
// GameNotification. Kind 7 with the same payload answers 0, and so does a payload of "short" that
// does not parse.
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

// The flash target and the sound player are both fakes: a message port that counts flash messages,
// and a shell script that records the path it was given.
TEST_F(MainFormTest, AGameNotificationFlashesTheGamesWindowAndPlaysItsSound) {
  // The game's window: a port that counts what it is told.
  std::atomic<int> flashes{0};
  auto game = platform::MessagePort::Open({"vlm-test-game-window"}, [&](const platform::WindowMessage& m) -> int64_t {
    if (m.msg == platform::kMsgFlash) ++flashes;
    return 0;
  });
  ASSERT_TRUE(game);
  // The pid in the folder name keeps parallel runs of this test apart.
  const std::string dir = ::testing::TempDir() + "vlm-notify-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string played = dir + "/played", sound = dir + "/chime.wav", player = dir + "/player";
  std::ofstream(sound) << "RIFF";
  // The script writes its first argument, the sound path, into `played`, so the test can check
  // exactly which file the launcher asked to play.
  std::ofstream(player) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << played << "'\n";
  std::filesystem::permissions(player, std::filesystem::perms::owner_all);
  // The launcher runs the command named here instead of a real player.
  setenv("VLM_SOUND_COMMAND", player.c_str(), 1);
  struct Row {
    std::string sound;
    bool plays;
  };
  // A missing file plays nothing; the flash comes either way.
  for (const Row& row : {Row{dir + "/missing.wav", false}, Row{sound, true}}) {
    SCOPED_TRACE(row.sound);
    // Removing the marker file first means a play left over from the previous row cannot satisfy
    // this row's check.
    std::filesystem::remove(played);
    // Each row expects exactly one more flash than it started with, whether or not the sound
    // plays.
    const int before = flashes.load();
    core::GameNotification n;
    n.title = u"Velmora";
    n.text = u"Your expedition has returned";
    // The path is widened one byte per char, which keeps it intact only while it is ASCII.
    n.soundPath = std::u16string(row.sound.begin(), row.sound.end());
    n.flashWindow = game->handle();
    platform::WindowHandle h = core::LauncherContext::Instance().mainWindowHandle;
    // The notification names the port as both the sender and the window to flash.
    ASSERT_EQ(platform::SendWindowMessage(h, {platform::kMsgCopyData, game->handle(), 0, n.Serialize()}), 1);
    EXPECT_TRUE(PumpUntil([&] { return flashes.load() == before + 1; }));
    if (row.plays) {
      EXPECT_TRUE(PumpUntil([&] { return std::filesystem::exists(played) && std::filesystem::file_size(played) > 0; }));
      std::ifstream in(played);
      std::string arg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(arg, sound);
    } else {
      // The missing file must leave no marker. One pump lets any queued play run before the
      // absence is checked.
      testing::Pump();
      EXPECT_FALSE(std::filesystem::exists(played));
    }
  }
  unsetenv("VLM_SOUND_COMMAND");
  std::filesystem::remove_all(dir);
}

// Exiting destroys the window, clears the context's sink and drops the marker, so other processes
// no longer find a launcher.
TEST_F(MainFormTest, ExitClosesTheWindowAndUnregistersIt) {
  form_->SendMessage(core::kMsgExitLauncher);
  ASSERT_TRUE(PumpUntil([&] { return form_.isNull(); }));
  EXPECT_EQ(core::LauncherContext::Instance().mainWindowSink(), nullptr);
  EXPECT_TRUE(platform::FindMarkedWindows(core::kLauncherMarker).empty());
}

// The pipeline's progress messages as the asset strip shows them: the check counts, the
// download line in both percent orders, speed and time, pause and resume of the button.
class MainFormProgressTest : public MainFormTest {
 protected:
  // Publishing state 0 with pass -1 takes the context out of the pipeline. The language type and
  // the pre-download flags set by these tests are reset before the base teardown restores the
  // rest.
  void TearDown() override {
    auto& ctx = core::LauncherContext::Instance();
    ctx.PublishState(0, -1);
    ctx.settings.languageType = 0;
    ctx.publishedPreDownload = false;
    ctx.publishedPreDownloadTransferring = false;
    MainFormTest::TearDown();
  }
  // A missing control or a non-Box page yields "<missing name>", so the comparison fails with a
  // readable value instead of crashing.
  std::string PageText(kit::Control* page, const char* name) {
    auto* box = dynamic_cast<kit::Box*>(page);
    kit::Control* c = box ? box->FindSubControl(name) : nullptr;
    return c ? c->GetText() : "<missing " + std::string(name) + ">";
  }
  // The step is published under the game pass, and then a refresh makes the form choose the asset
  // tab for that step.
  void EnterGameStep(int type) {
    core::LauncherContext::Instance().PublishState(type, core::State::kGamePass);
    form_->SendMessage(core::kMsgRefreshMain);
  }
};

// In the check step the asset strip shows page 3.
TEST_F(MainFormProgressTest, CheckPageShowsCountsOnlyWhenTheyAreSent) {
  EnterGameStep(core::State::kCheckVersion);
  auto* assets = form_->FindControlAs<kit::TabBox>("tab_assets");
  ASSERT_EQ(assets->currentIndex(), 3);
  // The first argument packs the total in its high 16 bits and the done count in the low ones: (5
  // << 16) | 2 gives "(2/5)". A zero argument clears the counts text.
  form_->SendMessage(core::kMsgCheckProgress, (5u << 16) | 2u, 40);
  EXPECT_EQ(PageText(form_->assetPage(3), "text_check_asset"), "(2/5)");
  form_->SendMessage(core::kMsgCheckProgress, 0, 60);
  EXPECT_EQ(PageText(form_->assetPage(3), "text_check_asset"), "");
}

// In the download step the asset strip shows page 2, and the big button is disabled while still
// reading START.
TEST_F(MainFormProgressTest, DownloadPageComposesItsTextsInTheLanguagesOrder) {
  auto& ctx = core::LauncherContext::Instance();
  EnterGameStep(core::State::kDownloadFiles);
  ASSERT_EQ(form_->FindControlAs<kit::TabBox>("tab_assets")->currentIndex(), 2);
  auto* game = form_->FindControlAs<kit::Button>("btn_game");
  EXPECT_FALSE(game->enabled());
  EXPECT_EQ(game->textId(), "STRING_START_GAME");
  struct Case {
    int languageType;
    const char* info;
  };
  // The cases trace a 5 GiB total with 1.2 GiB done: 1.2 / 5 = 24.00%. Language type 0 uses dots,
  // 10 puts the sign first with commas, and 15 uses commas with a no-break space before the sign.
  const Case cases[] = {
      {0, "Downloading game resources: 24.00% (1.20GB/5.00GB)"},
      {10, "Downloading game resources: %24,00 (1,20GB/5,00GB)"},  // Turkish puts the sign first
      {15, "Downloading game resources: 24,00\u00a0% (1,20GB/5,00GB)"},
  };
  const uint64_t gib = 1ull << 30;
  for (const Case& c : cases) {
    ctx.settings.languageType = c.languageType;
    // The first argument is the total in bytes and the second the bytes done.
    form_->SendMessage(core::kMsgDownloadProgress, 5 * gib, static_cast<int64_t>(gib * 6 / 5));
    EXPECT_EQ(PageText(form_->assetPage(2), "text_download_info"), c.info);
  }
  // More downloaded than the total is a stale message: the texts stay.
  form_->SendMessage(core::kMsgDownloadProgress, 100, 200);
  // The rejected message leaves the last composed line in place, and the last case ran with
  // language type 15.
  EXPECT_EQ(PageText(form_->assetPage(2), "text_download_info"), cases[2].info);

  ctx.settings.languageType = 0;
  // The first argument reads as seconds left and the second as bytes per second: 3725 s = 1 h 2
  // min 5 s gives "01:02:05", and 3 << 20 B/s gives "3.00MB/s".
  form_->SendMessage(core::kMsgDownloadSpeed, 3725, 3 << 20);
  EXPECT_EQ(PageText(form_->assetPage(2), "text_download_speed"), "Download speed: 3.00MB/s");
  EXPECT_EQ(PageText(form_->assetPage(2), "text_download_time"), "Time remaining: 01:02:05");

  // Pausing: the big button resumes, the pause button turns into a resume button of the
  // same size, and no frozen speed or time stays on screen; resuming gives all back.
  auto* control = dynamic_cast<kit::Box*>(form_->assetPage(2))->FindSubControl("btn_download_ctrl");
  form_->EnsureLayout();
  // The size is taken before pausing, so the resume button can be checked to have the same size.
  const kit::Size size = control->rect().size();
  form_->SendMessage(core::kMsgDownloadPaused, 0, 1);
  EXPECT_EQ(game->textId(), "STRING_DLC_RESUME");
  EXPECT_TRUE(game->enabled());
  EXPECT_EQ(PageText(form_->assetPage(2), "text_download_info"), "Game download paused: 24.00% (1.20GB/5.00GB)");
  EXPECT_EQ(PageText(form_->assetPage(2), "text_download_speed"), "");
  EXPECT_EQ(PageText(form_->assetPage(2), "text_download_time"), "Press RESUME to continue");
  // A speed sample arriving while paused must not bring the time back.
  form_->SendMessage(core::kMsgDownloadSpeed, 3725, 0);  // the engine's last sample
  EXPECT_EQ(PageText(form_->assetPage(2), "text_download_time"), "Press RESUME to continue");
  form_->EnsureLayout();
  EXPECT_EQ(control->rect().size(), size);
  EXPECT_TRUE(control->enabled());
  // Resuming shows the time from the last speed sample again, 3725 s, and the big button goes back
  // to a disabled START.
  form_->SendMessage(core::kMsgDownloadPaused, 0, 0);
  EXPECT_EQ(game->textId(), "STRING_START_GAME");
  EXPECT_FALSE(game->enabled());
  EXPECT_EQ(PageText(form_->assetPage(2), "text_download_time"), "Time remaining: 01:02:05");
}

// Each row goes through the check and download pages under one pass and repair stage, then pauses
// and resumes. Total 2 MiB with 1 MiB done gives 50.00% (1.00MB/2.00MB) in every row.
TEST_F(MainFormProgressTest, RepairAndTheLauncherUpdateTellTheirOwnProgress) {
  auto& ctx = core::LauncherContext::Instance();
  struct Row {
    int pass;
    int repairStage;
    const char* check;  // the check page's title
    const char* running;
    const char* paused;
  };
  const Row rows[] = {
      {core::State::kGamePass, 0, "Checking game files", "Downloading game resources: 50.00% (1.00MB/2.00MB)",
       "Game download paused: 50.00% (1.00MB/2.00MB)"},
      {core::State::kGamePass, 1, "Repair: checking game files", "Repairing game files: 50.00% (1.00MB/2.00MB)",
       "Repair paused: 50.00% (1.00MB/2.00MB)"},
      {core::State::kLauncherPass, 0, "Checking game files", "Update Launcher: 50.00% (1.00MB/2.00MB)",
       "Launcher update paused: 50.00% (1.00MB/2.00MB)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.running);
    // The repair stage is set before the state is published, so the refresh already sees it when
    // it picks the titles.
    ctx.repairStage = row.repairStage;
    ctx.PublishState(core::State::kCheckVersion, row.pass);
    form_->SendMessage(core::kMsgRefreshMain);
    EXPECT_EQ(PageText(form_->assetPage(3), "text_check_title"), row.check);
    ctx.PublishState(core::State::kDownloadFiles, row.pass);
    form_->SendMessage(core::kMsgRefreshMain);
    form_->SendMessage(core::kMsgDownloadProgress, 2 << 20, 1 << 20);
    EXPECT_EQ(PageText(form_->assetPage(2), "text_download_info"), row.running);
    form_->SendMessage(core::kMsgDownloadPaused, 0, 1);
    EXPECT_EQ(PageText(form_->assetPage(2), "text_download_info"), row.paused);
    // Resuming here keeps the next row from starting out paused.
    form_->SendMessage(core::kMsgDownloadPaused, 0, 0);
  }
  // repairStage is not reset by TearDown, so this test restores it itself.
  ctx.repairStage = 0;
}

// With a pre-download published and transferring, the UI tick answers 1 only while corner page 2
// is selected; pages 0 and 3 answer 0.
TEST_F(MainFormProgressTest, TheUiTickGoesOnOnlyWhileTheCornerAnimates) {
  auto& ctx = core::LauncherContext::Instance();
  ctx.publishedPreDownload = true;
  ctx.publishedPreDownloadTransferring = true;
  struct Case {
    uint64_t page;
    int64_t answer;
  };
  for (const Case& c : {Case{2, 1}, Case{0, 0}, Case{3, 0}}) {
    form_->SendMessage(core::kMsgPreDlcTab, c.page, 0);
    EXPECT_EQ(form_->SendMessage(core::kMsgUiTick), c.answer) << c.page;
  }
}

TEST_F(MainFormProgressTest, CornerTakesTheEngineMessagesWhileAPreDownloadTransfers) {
  auto& ctx = core::LauncherContext::Instance();
  ctx.publishedPreDownload = true;
  ctx.publishedPreDownloadTransferring = true;
  // Selecting page 2 with a second argument of 1 shows the transfer page of the corner tab.
  form_->SendMessage(core::kMsgPreDlcTab, 2, 1);
  ASSERT_EQ(form_->FindControlAs<kit::TabBox>("tab_predlc")->currentIndex(), 2);
  // The corner page has the pre-download type, so its text fields can be read directly.
  auto* corner = dynamic_cast<MainComponents::TabPreDlcDownload*>(form_->cornerPage(2));
  ASSERT_NE(corner, nullptr);
  EXPECT_EQ(PageText(corner, "text_title"), "Pre-downloading");
  struct Case {
    int languageType;
    const char* percent;
  };
  for (const Case& c : {Case{0, "25%"}, Case{10, "%25"}}) {
    ctx.settings.languageType = c.languageType;
    // A total of 1000 with 250 done gives 25%. With language type 10 the sign comes first.
    form_->SendMessage(core::kMsgDownloadProgress, 1000, 250);
    EXPECT_EQ(PageText(corner, "text_info"), c.percent);
  }
  // Sizes are in KB with the decimal comma of the last language type, 10: 250 / 1024 = 0.24 and
  // 1000 / 1024 = 0.98.
  EXPECT_EQ(corner->sizeText, "(0,24KB/0,98KB)");
  // 2048 B/s is 2.00 KB/s, written with a comma.
  form_->SendMessage(core::kMsgDownloadSpeed, 12, 2048);
  EXPECT_EQ(corner->speedText, "2,00KB/s");
  EXPECT_EQ(corner->StateCode(), core::kPreDlcRunning);
  // The asset strip saw none of it.
  EXPECT_EQ(PageText(form_->assetPage(2), "text_download_info"), "");

  form_->SendMessage(core::kMsgDownloadPaused, 0, 1);
  EXPECT_EQ(corner->StateCode(), core::kPreDlcPaused);
  EXPECT_EQ(PageText(corner, "text_title"), "Pre-download paused");
  EXPECT_EQ(corner->speedText, "0,00KB/s");
  form_->SendMessage(core::kMsgDownloadPaused, 0, 0);
  EXPECT_EQ(corner->StateCode(), core::kPreDlcRunning);
  EXPECT_EQ(corner->stateCode, 1);
  // While the update pipeline holds the engine the corner is held back.
  ctx.PublishState(core::State::kDownloadFiles, core::State::kGamePass);
  EXPECT_EQ(corner->StateCode(), core::kPreDlcPaused);
}

// The Arabic progress line as the canvas lays out a right-to-left paragraph: read from the
// right, the caption, then the percentage, then the sizes, each number left to right.
TEST(ArabicProgressLineTest, PercentageComesBeforeTheSizesFromTheRight) {
  const uint64_t gib = 1ull << 30;
  // An Arabic caption and colon are followed by the launcher's own percent line for 1.2 GiB of 5
  // GiB in Arabic.
  const QString line = QString::fromStdString(
      "\u062a\u0646\u0632\u064a\u0644: " +
      MainComponents::AssetPercentLine(static_cast<int64_t>(gib * 6 / 5), static_cast<int64_t>(5 * gib), core::LanguageIndex("ar")));
  QTextLayout layout(line, QFont());
  QTextOption option;
  // The base direction is forced right to left, so the bidi algorithm orders the pieces as the
  // canvas would for Arabic.
  option.setTextDirection(Qt::RightToLeft);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine row = layout.createLine();
  // A wide line keeps the whole text on one row, so x positions alone give the reading order.
  row.setLineWidth(4000);
  layout.endLayout();
  // Where a piece of the line is drawn: the left edge of its glyphs.
  auto xOf = [&](const QString& piece) {
    // The 1e9 start value stays as the result when a piece has no glyph runs, which fails the
    // ordering checks.
    qreal left = 1e9;
    for (const QGlyphRun& run : layout.glyphRuns(line.indexOf(piece), piece.size()))
      left = std::min(left, run.boundingRect().left());
    return left;
  };
  // In right-to-left text a larger x means read earlier, so the colon must lie right of the
  // percentage and the percentage right of the total.
  const qreal percent = xOf("24.00%"), total = xOf("5.00GB"), done = xOf("1.20GB");
  EXPECT_GT(xOf(":"), percent);
  EXPECT_GT(percent, total);
  // Inside the sizes the numbers keep their own order.
  EXPECT_LT(done, total);
  // The first '%' in the line belongs to "24.00%". Its left edge lying right of the piece's left
  // edge means the sign stays after the digits.
  EXPECT_LT(xOf("24.00%"), xOf("%"));
}

}  // namespace
}  // namespace vlm::ui
