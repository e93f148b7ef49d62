/*
 * Tests the launcher's settings window. The speed-text rules are checked on their own first. A
 * fixture then points the shared launcher context at a temporary directory, opens the form over a
 * shown owner window, and drives it with clicks, typed keys and event pumping. Results are read
 * from three places: the close callback's code (1 after confirm, 0 after cancel or system close),
 * the form's working copy, and the context's stored settings. SetUp must run before Open, because
 * the form takes its string table and dialog presenter from the context.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/launcher_context.h"
#include "core/messages.h"
#include "kit/combo.h"
#include "kit/global_manager.h"
#include "kit/list_box.h"
#include "kit/option.h"
#include "kit/rich_edit.h"
#include "ui/kit_string_table.h"
#include "ui/qt_dialog_presenter.h"
#include "ui/setting_form.h"
#include "ui_test_util.h"

namespace vlm::ui {
namespace {

namespace fs = std::filesystem;
using testing::KeyOf;
using testing::Pump;
using testing::PumpUntil;

// The table pairs each input with two results: the text shown while typing and the value settled
// when the edit is left. While typing, leading zeros go ("007" shows "7") and anything above 10240
// shows as "10240", even past 32 bits. On leaving, empty text or anything under 100 settles to
// 100, so "50" becomes 100.
TEST(SpeedEditRulesTest, TypingCapsAndLeavingClamps) {
  struct Row {
    std::string typed, shown;
    int settled;
  };
  const Row rows[] = {
      {"", "", 100},
      {"50", "50", 100},
      {"0", "0", 100},
      {"007", "7", 100},
      {"100", "100", 100},
      {"5000", "5000", 5000},
      {"10240", "10240", 10240},
      {"99999", "10240", 10240},
      // Too long for 32 bits still counts as above the maximum.
      {"99999999999999999999999", "10240", 10240},
      {"4294967396", "10240", 10240},
  };
  // Both functions get the same input, and streaming the typed text names the failing row.
  for (const Row& row : rows) {
    EXPECT_EQ(CapSpeedText(row.typed), row.shown) << row.typed;
    EXPECT_EQ(CommitSpeedText(row.typed), row.settled) << row.typed;
  }
}

class SettingFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent test processes apart. The "save" folder is where the form
    // writes EnvConfig.json.
    dir_ = fs::temp_directory_path() / ("vlm-setting-form-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "save");
    auto& ctx = core::LauncherContext::Instance();
    ctx.launcherDir = dir_.string();
    ctx.SetStringTable(&strings_);
    ctx.SetDialogPresenter(&dialogs_);
    // Known baseline values: download limit off at speed 0, and the predlc limit on at 3000. Tests
    // use these to tell stored values from working-copy edits.
    ctx.settings.languageType = 0;
    ctx.languageCode = "en";
    ctx.settings.gamePath = (dir_ / "game").string();
    ctx.settings.downloadLimit = false;
    ctx.settings.closeToHide = false;
    ctx.settings.downloadSpeed = 0;
    ctx.settings.predlcLimit = true;
    ctx.settings.predlcSpeed = 3000;
    // The form needs a shown owner. The system-close test checks that this owner is enabled again
    // afterwards.
    owner_ = new kit::Window();
    ASSERT_TRUE(owner_->Create(nullptr, "Owner"));
    owner_->Resize(kit::Size(1340, 750));
    owner_->ShowWindow();
  }
  void TearDown() override {
    // A form that has already closed leaves the ref null, so the delete does nothing. Pump runs
    // pending events before the context pointers are cleared.
    delete form_.get();
    delete owner_.get();
    Pump();
    core::LauncherContext::Instance().SetStringTable(nullptr);
    core::LauncherContext::Instance().SetDialogPresenter(nullptr);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during teardown.
    fs::remove_all(dir_, ec);
  }

  void Open() {
    // Reset so that Closed waits for this opening's callback and not an earlier one.
    result_ = -1;
    ASSERT_TRUE(ShowSettingForm(core::LauncherContext::Instance(), owner_, [this](int r) { result_ = r; }));
    // ShowSettingForm only reports success, so the form is looked up by class name.
    form_ = dynamic_cast<SettingForm*>(kit::GlobalManager::Instance().FindWindowByClass("SettingForm"));
    ASSERT_TRUE(form_);
    // Layout is forced so that control rectangles exist before clicks and scroll measurements.
    form_->EnsureLayout();
  }
  template <typename T = kit::Control>
  T* Find(const char* name) {
    return form_ ? form_->FindControlAs<T>(name) : nullptr;
  }
  void Click(const char* name) { ASSERT_TRUE(form_->ClickControl(Find(name))) << name; }
  void Type(const std::string& text) {
    // Each character is a separate key event, so capping runs per keystroke: "9999" stays, and the
    // fifth 9 turns it into "10240".
    for (char c : text) form_->TypeKey(KeyOf(kit::Key::kOther, std::string(1, c)));
  }
  // Waits until the window is gone and the callback has set a result.
  bool Closed() { return PumpUntil([&] { return form_.isNull() && result_ >= 0; }); }
  // The selected tab label, -1 when none.
  int SelectedLabel() {
    auto* labels = Find<kit::ListBox>("setting_btns");
    for (size_t i = 0; i < labels->count(); ++i)
      if (labels->GetItemAt(i)->IsSelected()) return static_cast<int>(i);
    return -1;
  }

  fs::path dir_;
  KitStringTable strings_;
  QtDialogPresenter dialogs_;
  kit::WindowRef<kit::Window> owner_;
  kit::WindowRef<SettingForm> form_;
  int result_ = -1;
};

// Download edit: Enter and Escape keep the window and drop focus, and Enter also settles "50" to
// 100 in the working copy. Predlc edit: Enter confirms and stores 7000, Escape cancels and keeps
// 3000. Nothing focused: Enter confirms and Escape cancels.
TEST_F(SettingFormTest, EnterAndEscDependOnTheFocusedEdit) {
  struct Row {
    const char* focus;  // nullptr: nothing focused
    std::string typed;
    kit::Key key;
    int result;  // -1: the window stays
    // A member pointer lets a row name which stored setting to check; null means nothing is
    // checked.
    int32_t core::Settings::*stored;
    int32_t expected;
  };
  const Row rows[] = {
      // Enter in the download edit settles it and keeps the window; confirm stores it later.
      {"text_speed", "50", kit::Key::kReturn, -1, nullptr, 0},
      {"text_speed", "50", kit::Key::kEscape, -1, nullptr, 0},
      {"predlc_text_speed", "7000", kit::Key::kReturn, 1, &core::Settings::predlcSpeed, 7000},
      {"predlc_text_speed", "7000", kit::Key::kEscape, 0, &core::Settings::predlcSpeed, 3000},
      {nullptr, "", kit::Key::kReturn, 1, nullptr, 0},
      {nullptr, "", kit::Key::kEscape, 0, nullptr, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.focus ? row.focus : "no focus") + " key " + (row.key == kit::Key::kReturn ? "Return" : "Escape"));
    // Restored each round because a confirming row stores 7000.
    core::LauncherContext::Instance().settings.predlcSpeed = 3000;
    Open();
    if (row.focus) {
      Click("option_limit_speed");
      auto* edit = Find<kit::RichEdit>(row.focus);
      // Cleared first, because the edit shows the stored speed and typing would append to it.
      edit->SetText("");
      Click(row.focus);
      Type(row.typed);
    }
    form_->TypeKey(KeyOf(row.key));
    if (row.result < 0) {
      Pump();
      ASSERT_FALSE(form_.isNull());
      EXPECT_EQ(form_->focusedControl(), nullptr);
      if (row.key == kit::Key::kReturn) {
        EXPECT_EQ(Find<kit::RichEdit>("text_speed")->GetText(), "100");
        EXPECT_EQ(form_->workingCopy().downloadSpeed, 100);
      }
      // Rows that keep the window close it here, so the next Open finds a new form.
      form_->Cancel();
      ASSERT_TRUE(Closed());
      continue;
    }
    ASSERT_TRUE(Closed());
    EXPECT_EQ(result_, row.result);
    if (row.stored) EXPECT_EQ(core::LauncherContext::Instance().settings.*row.stored, row.expected);
  }
}

TEST_F(SettingFormTest, TypedSpeedIsCappedAtOnceAndClampedWhenLeft) {
  Open();
  Click("option_limit_speed");
  auto* edit = Find<kit::RichEdit>("text_speed");
  // Only "50" settles on leaving, via Tab; the 10240 cap applies while typing.
  EXPECT_EQ(edit->GetText(), "0");  // the stored speed, untouched by choosing the limit
  edit->SetText("");
  Click("text_speed");
  Type("99999");
  EXPECT_EQ(edit->GetText(), "10240");
  edit->SetText("");
  Type("50");
  form_->TypeKey(KeyOf(kit::Key::kTab));
  EXPECT_EQ(edit->GetText(), "100");
  Click("btn_confirm");
  ASSERT_TRUE(Closed());
  EXPECT_EQ(result_, 1);
  auto& ctx = core::LauncherContext::Instance();
  EXPECT_TRUE(ctx.settings.downloadLimit);
  EXPECT_EQ(ctx.settings.downloadSpeed, 100);
}

// The settle to 100 happens only when the edit is left, so turning on the limit alone stores the
// old speed of 0.
TEST_F(SettingFormTest, ChoosingTheLimitAloneKeepsTheStoredSpeed) {
  Open();
  Click("option_limit_speed");
  EXPECT_TRUE(Find("text_speed")->IsEnabledInTree());
  Click("btn_confirm");
  ASSERT_TRUE(Closed());
  EXPECT_TRUE(core::LauncherContext::Instance().settings.downloadLimit);
  EXPECT_EQ(core::LauncherContext::Instance().settings.downloadSpeed, 0);
}

// A system close counts as a cancel: code 0, neither toggle stored, no config file written.
TEST_F(SettingFormTest, SystemCloseDropsTheWorkingCopy) {
  auto& ctx = core::LauncherContext::Instance();
  Open();
  Click("option_limit_speed");
  Click("option_trayicon");
  // The main window's hide-to-tray closes the settings window the way the system does.
  form_->SystemClose();
  ASSERT_TRUE(Closed());
  EXPECT_EQ(result_, 0);
  EXPECT_FALSE(ctx.settings.downloadLimit);
  EXPECT_FALSE(ctx.settings.closeToHide);
  EXPECT_FALSE(fs::exists(dir_ / "save" / "EnvConfig.json"));
  EXPECT_TRUE(owner_->IsEnabled());
}

// 17 entries, none carrying data "3". Type 3 and the unknown type 42 both show English.
TEST_F(SettingFormTest, LanguageListOffersSeventeenWithoutKorean) {
  struct Row {
    int languageType;
    std::string selected;
  };
  for (const Row& row : {Row{3, "English"}, Row{42, "English"}, Row{15, "Deutsch"}, Row{2, "日本語"}}) {
    core::LauncherContext::Instance().settings.languageType = row.languageType;
    Open();
    auto* combo = Find<kit::Combo>("combo_set_language");
    ASSERT_EQ(combo->itemCount(), 17u);
    for (size_t i = 0; i < combo->itemCount(); ++i) EXPECT_NE(combo->ItemData(i), "3");
    EXPECT_EQ(combo->GetText(), row.selected) << row.languageType;
    // Picking German changes only the working copy.
    for (size_t i = 0; i < combo->itemCount(); ++i)
      if (combo->ItemText(i) == "Deutsch") combo->SelectItem(static_cast<int>(i));
    // Selecting an item updates the working copy at once, while the context keeps its value until
    // confirm.
    EXPECT_EQ(form_->workingCopy().languageType, 15);
    EXPECT_EQ(core::LauncherContext::Instance().settings.languageType, row.languageType);
    form_->Cancel();
    ASSERT_TRUE(Closed());
  }
}

// Clicking label 2 glides the page list. Each scroll step records the lit label, so the set {2}
// shows label 1 never lit during the glide.
TEST_F(SettingFormTest, LabelsFollowTheScroll) {
  Open();
  auto* pages = Find<kit::ListBox>("setting_pages");
  std::vector<int> seen;
  pages->AttachEvent(kit::EventType::kScrollChange, [&](const kit::EventArgs&) {
    seen.push_back(SelectedLabel());
    return true;
  });
  EXPECT_EQ(SelectedLabel(), 0);
  int versionTop = pages->GetItemAt(2)->rect().top() - pages->GetItemAt(0)->rect().top();
  // The last page may not reach the top, so the glide stops at the scroll range if that is
  // smaller.
  int target = std::min(versionTop, pages->scrollRange());
  // The target must lie past page 1's top, or the check on seen labels would prove nothing.
  ASSERT_GT(target, pages->GetItemAt(1)->rect().top() - pages->GetItemAt(0)->rect().top());
  Click("2");
  ASSERT_TRUE(PumpUntil([&] { return pages->scrollOffset() == target; }));
  Pump();
  // The glide passes the second page without its label lighting up.
  EXPECT_EQ(std::set<int>(seen.begin(), seen.end()), std::set<int>{2});
  EXPECT_EQ(form_->currentLabel(), 2);

  // By hand: the label of the page whose top has been passed.
  int middle = pages->GetItemAt(1)->rect().top() - pages->GetItemAt(0)->rect().top() + 10;
  pages->ScrollTo(middle);
  EXPECT_EQ(SelectedLabel(), 1);
  pages->ScrollTo(0);
  EXPECT_EQ(SelectedLabel(), 0);
}

// Each row is a published type and pass with the expected enabling: type 5 with the game pass
// disables every button. Type 5 with the launcher pass still allows finding the game. Type 7
// enables everything again.
TEST_F(SettingFormTest, PagesFollowTheStateOfTheUpdate) {
  auto& ctx = core::LauncherContext::Instance();
  struct Row {
    int type, pass;
    bool find, idle;
  };
  const Row rows[] = {{0, -1, true, true},
                      {5, core::State::kGamePass, false, false},
                      {5, core::State::kLauncherPass, true, false},
                      {7, core::State::kGamePass, true, true}};
  Open();
  for (const Row& row : rows) {
    ctx.PublishState(row.type, row.pass);
    // Publishing alone does not touch the form; the refresh applies the new state.
    RefreshSettingForm();
    EXPECT_EQ(Find("btn_find_game")->IsEnabledInTree(), row.find) << row.type << "/" << row.pass;
    for (const char* name : {"btn_repair_game", "btn_launcher_update", "btn_game_update"})
      EXPECT_EQ(Find(name)->IsEnabledInTree(), row.idle) << name << " " << row.type << "/" << row.pass;
  }
  ctx.PublishState(0, -1);
  // Read after returning to the idle state.
  EXPECT_EQ(Find("label_launcher_version")->GetText(), "Current version: 1.0.0");
}

// A folder without the game executable gets a message box owned by the form and leaves the path
// unchanged. A folder with it stores the path, shows it and writes it to EnvConfig.json.
TEST_F(SettingFormTest, PickedGameFolderIsCheckedForTheGame) {
  auto& ctx = core::LauncherContext::Instance();
  fs::create_directories(dir_ / "empty");
  fs::create_directories(dir_ / "other_game");
  std::ofstream(dir_ / "other_game" / core::LauncherContext::GameExecutableName()) << "x";
  const std::string before = ctx.settings.gamePath;
  for (const char* folder : {"empty", "other_game"}) {
    SCOPED_TRACE(folder);
    Open();
    Click("btn_find_game");
    QFileDialog* dialog = nullptr;
    // The folder dialog is found by object name among visible top-level widgets.
    ASSERT_TRUE(PumpUntil([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "FolderDialog" && w->isVisible()) dialog = static_cast<QFileDialog*>(w);
      return dialog != nullptr;
    }));
    std::string picked = (dir_ / folder).string();
    // Emitting fileSelected acts as a pick, and reject then closes the dialog without a second
    // selection.
    emit dialog->fileSelected(QString::fromStdString(picked));
    dialog->reject();
    Pump();
    bool hasGame = std::string(folder) == "other_game";
    kit::Window* box = kit::GlobalManager::Instance().FindWindowByClass("MsgBox");
    EXPECT_EQ(box != nullptr, !hasGame);
    if (box) {
      EXPECT_EQ(box->owner(), form_.get());
      EXPECT_EQ(ctx.settings.gamePath, before);
      // The box is closed before cancelling so the form is not left with an open child.
      box->Close(0);
      Pump();
    } else {
      EXPECT_EQ(ctx.settings.gamePath, picked);
      EXPECT_EQ(Find("text_game_path")->GetText(), picked);
      std::ifstream saved(dir_ / "save" / "EnvConfig.json");
      std::string text((std::istreambuf_iterator<char>(saved)), {});
      EXPECT_NE(text.find("other_game"), std::string::npos) << text;
    }
    form_->Cancel();
    ASSERT_TRUE(Closed());
  }
}

}  // namespace
}  // namespace vlm::ui
