/*
 * Tests the launcher's activity area. ActivityAddress either takes the debug address or adds a
 * lang parameter to the gate address, and PopupGate passes new-window requests only after user
 * input and at most a few per minute. The fixture opens a real MainForm after each test has
 * initialised CefManager, either with a failing directory or with the fake plugin directory. The
 * system browser is replaced, through VLM_OPEN_URL_COMMAND, by a shell script, so every address
 * sent out becomes one line in opened.txt. LauncherContext is a shared singleton, so every field
 * SetUp or a test changes is put back in TearDown.
 */
#include <gtest/gtest.h>


#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/launcher_context.h"
#include "download/download_manager.h"
#include "core/messages.h"
#include "kit/cef_control.h"
#include "kit/global_manager.h"
#include "kit/web_runtime.h"
#include "ui/activity_view.h"
#include "ui/kit_string_table.h"
#include "ui/main_form.h"
#include "ui_test_util.h"

namespace vlm::ui {
namespace {

namespace fs = std::filesystem;
using testing::Pump;
using testing::PumpUntil;

// Each row is run through ActivityAddress. A non-empty debug address wins unchanged. An empty gate
// gives an empty address whatever the language. Otherwise "&lang=" plus the language is appended,
// with "en" when the language is empty.
TEST(ActivityAddressTest, DebugAddressOrGateAddressWithLanguage) {
  struct Row {
    std::string debug, gate, language, address;
  };
  const Row rows[] = {
      {"", "https://act.example/a?id=3", "fr", "https://act.example/a?id=3&lang=fr"},
      {"", "https://act.example/a?id=3", "", "https://act.example/a?id=3&lang=en"},
      // The gate's text is taken as it stands: no "?" is added.
      {"", "https://act.example/a", "de", "https://act.example/a&lang=de"},
      {"https://debug.example/page", "https://act.example/a?id=3", "fr", "https://debug.example/page"},
      {"", "", "fr", ""},
  };
  // The gate text is streamed on failure so a broken row can be identified.
  for (const Row& row : rows) EXPECT_EQ(ActivityAddress(row.debug, row.gate, row.language), row.address) << row.gate;
}

// Requests for new windows reach the browser only after the user's own input, at most a
// few a minute; a page that asked by itself 20 times in 0.4 s used to start 20 openers.
TEST(PopupGateTest, OnlyAfterTheUsersInputAndAFewAMinute) {
  // The clock starts an hour past the epoch, so every step lands on a distinct, positive time
  // point that the gate reads through the injected lambda.
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // The lambda captures now by reference, so advancing now in the loop moves the gate's clock
  // without any real waiting.
  PopupGate gate([&now] { return now; });
  struct Step {
    int afterSeconds;
    bool byUser;
    bool allowed;
  };
  // Times are cumulative, so grants fall at 0, 1 and 2 s and the refusal at 3 s. At 60 s the grant
  // from 0 s is exactly a minute old and no longer counts. At 120 s the grants at 1, 2 and 60 s
  // have all aged out, so two more pass.
  const Step steps[] = {
      {0, false, false},  // the page by itself
      {0, true, true},  {1, true, true}, {1, true, true},
      {1, true, false},   // a fourth within the minute
      {30, false, false},
      {27, true, true},   // a minute after the first: it has left the minute
      {0, true, false},
      {60, true, true},  {0, true, true},
  };
  int n = 0;
  for (const Step& step : steps) {
    // The step's offset is applied before asking, so a row with 0 seconds asks at the same instant
    // as the row before it.
    now += std::chrono::seconds(step.afterSeconds);
    EXPECT_EQ(gate.Allow(step.byUser), step.allowed) << "step " << n;
    ++n;
  }
}

class ActivityViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes from sharing one scratch folder.
    dir_ = fs::temp_directory_path() / ("vlm-activity-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    opened_ = dir_ / "opened.txt";
    // The system browser is a script that notes what it was asked to open.
    std::ofstream(dir_ / "browser.sh") << "#!/bin/sh\necho \"$1\" >> " << opened_.string() << "\n";
    // The script must be executable for the launcher to run it as the browser, and owner_all
    // grants execute along with read and write.
    fs::permissions(dir_ / "browser.sh", fs::perms::owner_all);
    // The final argument 1 overwrites any value already in the environment, so the script always
    // replaces whatever browser command was set.
    setenv("VLM_OPEN_URL_COMMAND", (dir_ / "browser.sh").c_str(), 1);
    auto& ctx = core::LauncherContext::Instance();
    ctx.SetStringTable(&strings_);
    // Skin files are read through the global manager's theme path, so MainForm finds its layout
    // while running under test.
    ctx.readSkinFile = [](const std::string& name, std::string& out) {
      auto& gm = kit::GlobalManager::Instance();
      return gm.ReadFile(gm.ThemePath(name), out);
    };
    ctx.languageCode = "fr";
    ctx.runtime.SetActivityAddr("https://act.example/a?id=3");
  }
  void TearDown() override {
    // The form is deleted through the raw pointer, and the Pump that follows lets deferred
    // destruction and pending events finish before the context it uses is reset.
    delete form_.get();
    Pump();
    auto& ctx = core::LauncherContext::Instance();
    ctx.SetStringTable(nullptr);
    ctx.readSkinFile = nullptr;
    ctx.runtime.SetActivityAddr("");
    // The debug address is cleared as well, because one test sets it and it would otherwise
    // override the gate address in later tests.
    ctx.baseConfig.activityUrl.clear();
    ctx.languageCode = "en";
    unsetenv("VLM_OPEN_URL_COMMAND");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Open() {
    form_ = new MainForm(core::LauncherContext::Instance(), download::DownloadManager::Instance());
    ASSERT_TRUE(form_->CreateWindow(nullptr, "Launcher"));
    form_->ShowWindow();
    form_->EnsureLayout();
  }
  // Returns nullptr when the named control exists but is not a web control, which is how the test
  // without the runtime tells a placeholder from a view.
  kit::CefControlBase* View(const char* name) { return form_->FindControlAs<kit::CefControlBase>(name); }
  std::string Opened() {
    std::ifstream in(opened_);
    // A missing file leaves the stream failed, and the string is then empty, so Opened() means
    // "nothing opened yet" before the script first runs.
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  fs::path dir_, opened_;
  KitStringTable strings_;
  kit::WindowRef<MainForm> form_;
};

TEST_F(ActivityViewTest, WithoutTheRuntimeTheAreaStaysEmpty) {
  // Initialisation is expected to fail here, so the form falls back to a plain control named
  // webview.
  EXPECT_FALSE(kit::CefManager::Initialize((dir_ / "cef").string(), (dir_ / "cef_temp").string()));
  Open();
  EXPECT_EQ(View("webview"), nullptr);
  ASSERT_NE(form_->FindControl("webview"), nullptr);
  // Both reload messages go to a form without a view, to check that they are handled without
  // creating one.
  form_->SendMessage(core::kMsgReloadAll);
  form_->SendMessage(core::kMsgReloadContent);
  Pump();
  // The failed start must not leave behind the temporary folder it was given.
  EXPECT_FALSE(fs::exists(dir_ / "cef_temp"));
}

TEST_F(ActivityViewTest, PageShowsWhenLoadedAndReloadsWithTheLanguage) {
  ASSERT_TRUE(kit::CefManager::Initialize(VLM_FAKE_WEB_PLUGIN_DIR, (dir_ / "cef_temp").string()));
  Open();
  kit::CefControlBase* view = View("webview");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->url(), "https://act.example/a?id=3&lang=fr");
  // The view stays hidden until the runtime reports that loading has ended, which the fake plugin
  // does on the next turn of the event loop.
  EXPECT_FALSE(view->visible());  // until its page has loaded
  ASSERT_TRUE(PumpUntil([&] { return view->visible(); }));
  EXPECT_FALSE(form_->FindControl("webview_debug")->visible());

  core::LauncherContext::Instance().languageCode = "de";
  // A full reload rebuilds the address from the current language, so the lang parameter changes
  // from fr to de.
  form_->SendMessage(core::kMsgReloadAll);
  EXPECT_EQ(view->url(), "https://act.example/a?id=3&lang=de");
  // A content reload picks up the new gate address and keeps the language already chosen.
  core::LauncherContext::Instance().runtime.SetActivityAddr("https://act.example/b?id=4");
  form_->SendMessage(core::kMsgReloadContent);
  EXPECT_EQ(view->url(), "https://act.example/b?id=4&lang=de");

  // A link for a new window goes to the system browser; the page stays where it is.
  ASSERT_TRUE(form_->ClickControl(view));
  // The script runs as a separate process, so the test polls the file until a line appears.
  ASSERT_TRUE(PumpUntil([&] { return !Opened().empty(); }));
  EXPECT_EQ(Opened(), "https://popup.example/news?id=7\n");
  // The click's new-window request must not navigate the view itself.
  EXPECT_EQ(view->url(), "https://act.example/b?id=4&lang=de");

  // No address at all: the view hides.
  core::LauncherContext::Instance().runtime.SetActivityAddr("");
  form_->SendMessage(core::kMsgReloadContent);
  EXPECT_FALSE(view->visible());
}

TEST_F(ActivityViewTest, APageOpensNothingByItselfAndClicksOnlyAFew) {
  // The fragment travels inside the gate address, and ActivityAddress appends the lang parameter
  // after it as it does after any text.
  core::LauncherContext::Instance().runtime.SetActivityAddr("https://act.example/a?id=3#popups=20");
  ASSERT_TRUE(kit::CefManager::Initialize(VLM_FAKE_WEB_PLUGIN_DIR, (dir_ / "cef_temp").string()));
  Open();
  kit::CefControlBase* view = View("webview");
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return view->visible(); }));
  Pump();
  // Six user clicks come within one minute, but the gate lets only three of them through.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(form_->ClickControl(view));
  // The wait ends once three lines have arrived, and the Pump after it gives any fourth opening a
  // chance to appear before the exact comparison.
  ASSERT_TRUE(PumpUntil([&] { return Opened().size() >= 3 * std::string("https://popup.example/news?id=7\n").size(); }));
  Pump();
  EXPECT_EQ(Opened(), "https://popup.example/news?id=7\nhttps://popup.example/news?id=7\n"
                      "https://popup.example/news?id=7\n");
}

TEST_F(ActivityViewTest, DebugAddressLoadsAsItStandsWithDeveloperTools) {
  // A debug address in the base config replaces the gate address and the language entirely.
  core::LauncherContext::Instance().baseConfig.activityUrl = "https://debug.example/page";
  ASSERT_TRUE(kit::CefManager::Initialize(VLM_FAKE_WEB_PLUGIN_DIR, (dir_ / "cef_temp").string()));
  Open();
  EXPECT_EQ(View("webview")->url(), "https://debug.example/page");
  kit::CefControlBase* debug = View("webview_debug");
  ASSERT_NE(debug, nullptr);
  EXPECT_TRUE(debug->visible());
  // The developer-tools view names the page it inspects, so its text shows which view it is
  // attached to.
  EXPECT_EQ(debug->GetText(), "DevTools https://debug.example/page");
}

}  // namespace
}  // namespace vlm::ui
