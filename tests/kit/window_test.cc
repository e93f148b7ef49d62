/*
 * Checks basic window behaviour through WindowTest. Each test installs the minimal package, builds
 * one or more 300x200 windows with Make, drives them through kit calls or real Qt events, and
 * deletes them itself. RecordingWindow adds activation notices to the fixture's shared log. Pump
 * drains posted events and pending deletions between steps that depend on them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHelpEvent>
#include <QToolTip>

#include <filesystem>
#include <QTest>

#include "kit/combo.h"
#include "kit/folder_dialog.h"
#include "kit/global_manager.h"
#include "kit/list_box.h"
#include "kit/option.h"
#include "kit/rich_edit.h"
#include "kit/tab_box.h"
#include "kit/window_impl_base.h"
#include "test_package.h"

namespace vlm::kit {
namespace {

class RecordingWindow : public WindowImplBase {
 public:
  RecordingWindow(std::string file, std::vector<std::string>* log) : file_(std::move(file)), log_(log) {}
  std::string GetSkinFolder() override { return "w"; }
  std::string GetSkinFile() override { return file_; }
  // The class name equals the layout file name, so each window made in a test carries its own
  // class name.
  std::string GetWindowClassName() const override { return file_; }
  // Logs the activation notice, then hands every message to Window's handling, so normal behaviour
  // continues.
  int64_t HandleMessage(uint32_t msg, uint64_t w, int64_t l, bool& handled) override {
    if (msg == kMsgWindowActivated) log_->push_back("activated " + file_);
    return Window::HandleMessage(msg, w, l, handled);
  }

 private:
  std::string file_;
  std::vector<std::string>* log_;
};

// Three rounds let events posted while earlier ones are handled also run. Sending DeferredDelete
// runs pending deleteLater calls, so controls and windows removed in a test are gone before the
// next check.
void Pump() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pkg_.WriteTheme("global.xml", testing::kMinimalGlobalXml);
    pkg_.Write("resources/lang/en.ini", "STRING_A = a\n");
    pkg_.Install("en");
  }
  RecordingWindow* Make(const std::string& file, const std::string& body) {
    pkg_.WriteTheme("w/" + file, "<Window shadowattached=\"false\" size=\"300,200\">" + body + "</Window>");
    auto* w = new RecordingWindow(file, &log_);
    EXPECT_TRUE(w->CreateWindow(nullptr)) << w->buildError();
    w->EnsureLayout();
    return w;
  }
  testing::TestPackage pkg_;
  std::vector<std::string> log_;
};

TEST_F(WindowTest, NewestWindowIsToldOnCreationAndWhenTheOneAboveCloses) {
  auto* main = Make("main.xml", "<Box/>");
  Pump();
  auto* dialog = Make("dialog.xml", "<Box/>");
  Pump();
  EXPECT_EQ(GlobalManager::Instance().NewestWindow(), dialog);
  dialog->Close(0);
  Pump();
  // Main is told once at its creation, the dialog at its creation, and main again once the dialog
  // above it has closed.
  EXPECT_EQ(log_, (std::vector<std::string>{"activated main.xml", "activated dialog.xml", "activated main.xml"}));
  delete main;
}

// The window-wide handler sees clicks on every enabled button, whether or not the button has its
// own handler. A disabled button's click is refused and reaches neither handler.
TEST_F(WindowTest, WindowWideClickHandlerSeesClicksByName) {
  auto* w = Make("clicks.xml", R"(<HBox><Button name="btn_settings" width="50"/><Button name="other" width="50"/>
      <Button name="off" width="50" enabled="false"/></HBox>)");
  std::vector<std::string> clicked;
  w->AttachEvent(EventType::kClick, [&](const EventArgs& e) {
    clicked.push_back(e.sender->name());
    return true;
  });
  int own = 0;
  w->FindControl("other")->AttachClick([&](const EventArgs&) { ++own; return true; });
  EXPECT_TRUE(w->ClickControl(w->FindControl("btn_settings")));
  EXPECT_TRUE(w->ClickControl(w->FindControl("other")));
  EXPECT_FALSE(w->ClickControl(w->FindControl("off")));
  EXPECT_EQ(clicked, (std::vector<std::string>{"btn_settings", "other"}));
  EXPECT_EQ(own, 1);
  delete w;
}

TEST_F(WindowTest, RealMouseClickReachesTheButtonUnderThePointer) {
  auto* w = Make("mouse.xml", R"(<HBox><Button name="a" width="100"/><Button name="b" width="100"/></HBox>)");
  w->ShowWindow();
  std::string clicked;
  w->AttachEvent(EventType::kClick, [&](const EventArgs& e) { clicked = e.sender->name(); return true; });
  // Button a covers x 0..100, so x = 150 falls on b.
  QTest::mouseClick(qt::WidgetOf(w), Qt::LeftButton, Qt::NoModifier, QPoint(150, 20));
  EXPECT_EQ(clicked, "b");
  delete w;
}

TEST_F(WindowTest, OptionsOfOneGroupAreExclusive) {
  auto* w = Make("options.xml", R"(<VBox><Option name="o1" group="g" selected="true" height="20"/>
      <Option name="o2" group="g" height="20"/><Option name="solo" height="20"/></VBox>)");
  auto* o1 = w->FindControlAs<Option>("o1");
  auto* o2 = w->FindControlAs<Option>("o2");
  auto* solo = w->FindControlAs<Option>("solo");
  std::vector<std::string> events;
  for (Option* o : {o1, o2}) {
    // Each lambda captures o by value, so it names the option it was attached to and not the
    // loop's last one.
    o->AttachSelect([&, o](const EventArgs&) { events.push_back("select " + o->name()); return true; });
    o->AttachEvent(EventType::kUnselect, [&, o](const EventArgs&) { events.push_back("unselect " + o->name()); return true; });
  }
  w->ClickControl(o2);
  EXPECT_FALSE(o1->IsSelected());
  EXPECT_TRUE(o2->IsSelected());
  // The old member of the group is unselected before the new one reports its selection.
  EXPECT_EQ(events, (std::vector<std::string>{"unselect o1", "select o2"}));
  w->ClickControl(o2);  // a selected radio stays selected
  EXPECT_TRUE(o2->IsSelected());
  w->ClickControl(solo);
  EXPECT_TRUE(solo->IsSelected());
  // An option without a group toggles, so a second click clears it.
  w->ClickControl(solo);
  EXPECT_FALSE(solo->IsSelected());
  delete w;
}

TEST_F(WindowTest, NumberEditTakesDigitsAndReportsReturnAndFocusLoss) {
  auto* w = Make("edit.xml", R"(<VBox><RichEdit name="e" height="30" number="true" wantreturnmsg="true"/>
      <Button name="b" height="30"/></VBox>)");
  auto* e = w->FindControlAs<RichEdit>("e");
  std::vector<std::string> events;
  for (EventType t : {EventType::kReturn, EventType::kKillFocus, EventType::kSetFocus})
    e->AttachEvent(t, [&](const EventArgs& a) { events.push_back(EventTypeName(a.type)); return true; });
  w->ClickControl(e);
  // Of "1a2-3", the number edit keeps only the digits, giving "123", and the backspace below
  // leaves "12".
  for (char c : std::string("1a2-3")) w->TypeKey(testing::KeyOf(Key::kOther, std::string(1, c)));
  w->TypeKey(testing::KeyOf(Key::kBackspace));
  w->TypeKey(testing::KeyOf(Key::kReturn));
  w->ClickControl(w->FindControl("b"));
  EXPECT_EQ(e->GetText(), "12");
  // Focus comes from the click on the edit, Return is reported because of wantreturnmsg, and focus
  // is lost by clicking the button.
  EXPECT_EQ(events, (std::vector<std::string>{"setfocus", "return", "killfocus"}));
  delete w;
}

TEST_F(WindowTest, EditsMoveAndDeleteWholeCharactersOfUtf8Text) {
  auto* w = Make("utf8.xml", R"(<VBox><RichEdit name="e" height="30"/></VBox>)");
  auto* e = w->FindControlAs<RichEdit>("e");
  w->SetFocusControl(e);
  using K = Key;
  struct Row { const char* label; const char* start; int limit; std::vector<KeyEvent> keys; const char* text; };
  auto typed = [](const char* t) { return testing::KeyOf(K::kOther, t); };
  // The caret ends each SetText at the end of the text, as the backspace rows show. Moves and
  // deletes step over whole UTF-8 sequences of two, three or four bytes. With a limit of 3, "日本"
  // takes "語" but refuses the x after it.
  const Row rows[] = {
      {"backspace takes a three-byte character", "日本語", -1, {testing::KeyOf(K::kBackspace)}, "日本"},
      {"left steps over one character", "日本語", -1, {testing::KeyOf(K::kLeft), testing::KeyOf(K::kBackspace)}, "日語"},
      {"delete at the start", "日本語", -1, {testing::KeyOf(K::kHome), testing::KeyOf(K::kDelete)}, "本語"},
      {"typing between characters", "ab", -1, {testing::KeyOf(K::kLeft), typed("é")}, "aéb"},
      {"four-byte character", "a😀", -1, {testing::KeyOf(K::kBackspace)}, "a"},
      {"right stops at the end", "日", -1, {testing::KeyOf(K::kRight), typed("x")}, "日x"},
      {"the limit counts characters", "日本", 3, {typed("語"), typed("x")}, "日本語"},
  };
  for (const Row& row : rows) {
    // The limit is set before the text on each row, so the -1 rows drop a limit left by an earlier
    // row.
    e->SetLimitText(row.limit);
    e->SetText(row.start);
    for (const KeyEvent& k : row.keys) w->TypeKey(k);
    EXPECT_EQ(e->GetText(), row.text) << row.label;
  }
  delete w;
}

TEST_F(WindowTest, TabBoxShowsOnlyTheSelectedPage) {
  auto* w = Make("tabs.xml", R"(<TabBox name="t"><Button name="p0"/><Button name="p1"/></TabBox>)");
  auto* tabs = w->FindControlAs<TabBox>("t");
  EXPECT_EQ(tabs->currentIndex(), 0);
  // Hit testing at (10,10) finds only the page that is shown.
  EXPECT_EQ(w->root()->FindControlAt(Point(10, 10)), w->FindControl("p0"));
  tabs->SelectItem(1);
  // The layout is refreshed after the switch so that p1 has a rect before the hit test.
  w->EnsureLayout();
  EXPECT_EQ(w->root()->FindControlAt(Point(10, 10)), w->FindControl("p1"));
  delete w;
}

TEST_F(WindowTest, ListScrollsSelectsAndReportsScrollChanges) {
  std::string items;
  for (int i = 0; i < 10; ++i)
    items += "<ListContainerElement name=\"i" + std::to_string(i) + "\" height=\"50\"/>";
  auto* w = Make("list.xml", "<VListBox name=\"l\">" + items + "</VListBox>");
  auto* list = w->FindControlAs<ListBox>("l");
  std::vector<int64_t> offsets;
  int64_t selected = -1;
  list->AttachEvent(EventType::kScrollChange, [&](const EventArgs& a) { offsets.push_back(a.wparam); return true; });
  list->AttachSelect([&](const EventArgs& a) { selected = a.wparam; return true; });
  // Ten 50 px items give 500 px of content in a 200 px tall list, so the range is 300.
  EXPECT_EQ(list->scrollRange(), 500 - 200);
  list->ScrollTo(120);
  w->EnsureLayout();
  // Item i3 starts at 150 in the content, and a scroll of 120 puts it at 30.
  EXPECT_EQ(w->FindControl("i3")->rect().top(), 150 - 120);
  list->ScrollTo(10000);  // clamped to the range
  EXPECT_EQ(list->scrollOffset(), 300);
  // Only offsets that were applied are reported: 120, then the clamped 300.
  EXPECT_EQ(offsets, (std::vector<int64_t>{120, 300}));
  w->ClickControl(w->FindControl("i8"));
  EXPECT_EQ(selected, 8);
  // The click selects the item and reports its index, 8, in wparam.
  EXPECT_TRUE(w->FindControl("i8")->IsSelected());

  // The animated scroll glides over several steps and ends at the target.
  offsets.clear();
  list->ScrollTo(0, true);
  for (int i = 0; i < 100 && list->scrollOffset() != 0; ++i) QTest::qWait(20);
  EXPECT_EQ(list->scrollOffset(), 0);
  EXPECT_GT(offsets.size(), 2u);
  EXPECT_EQ(offsets.back(), 0);
  delete w;
}

TEST_F(WindowTest, ControlRemovedByItsOwnClickHandlerIsDeletedSafely) {
  auto* w = Make("remove.xml", R"(<HBox name="bar"><Button name="x" width="40"/></HBox>)");
  auto* bar = w->FindControlAs<Box>("bar");
  // The handler removes the clicked button from its own box while its click is still being
  // handled.
  w->FindControl("x")->AttachClick([&](const EventArgs&) { bar->RemoveAll(); return true; });
  EXPECT_TRUE(w->ClickControl(w->FindControl("x")));
  EXPECT_EQ(bar->count(), 0u);
  // Pump runs the pending deletions before the window itself is deleted.
  Pump();
  delete w;
}

}  // namespace
}  // namespace vlm::kit

namespace vlm::kit {
namespace {

// Finds the shown picker among the top-level widgets by its object name "FolderDialog" and returns
// it as a QFileDialog. It returns null while none is visible.
QFileDialog* OpenFolderDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "FolderDialog" && w->isVisible()) return static_cast<QFileDialog*>(w);
  return nullptr;
}

// ShowFolderDialog returns at once and reports through its callback later. Accepting gives (true,
// path), and rejecting gives false. Once the owner has been deleted, accepting calls nothing.
TEST_F(WindowTest, FolderPickerAnswersLaterWithoutBlockingTheLoop) {
  auto* owner = Make("folder.xml", "<Box/>");
  auto dir = std::filesystem::temp_directory_path() / "vlm-folder-pick";
  std::filesystem::create_directories(dir);
  std::vector<std::pair<bool, std::string>> answers;
  ShowFolderDialog(owner, "Select Directory", [&](bool picked, const std::string& path) { answers.emplace_back(picked, path); });
  QFileDialog* dialog = nullptr;
  // The picker appears through the event loop, so the test polls for up to about one second.
  for (int i = 0; i < 100 && !(dialog = OpenFolderDialog()); ++i) QTest::qWait(10);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(answers.empty());  // the call returned before any answer
  dialog->selectFile(QString::fromStdString(dir.string()));
  static_cast<QDialog*>(dialog)->accept();
  Pump();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].first);
  // The path is compared as a filesystem path, so a difference in separator form does not fail the
  // check.
  EXPECT_EQ(std::filesystem::path(answers[0].second), dir);

  ShowFolderDialog(owner, "Select Directory", [&](bool picked, const std::string& path) { answers.emplace_back(picked, path); });
  for (int i = 0; i < 100 && !(dialog = OpenFolderDialog()); ++i) QTest::qWait(10);
  ASSERT_NE(dialog, nullptr);
  dialog->reject();
  Pump();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[1].first);

  // The owner goes away while the picker is open: the answer is dropped.
  ShowFolderDialog(owner, "Select Directory", [&](bool picked, const std::string& path) { answers.emplace_back(picked, path); });
  for (int i = 0; i < 100 && !(dialog = OpenFolderDialog()); ++i) QTest::qWait(10);
  ASSERT_NE(dialog, nullptr);
  delete owner;
  dialog->selectFile(QString::fromStdString(dir.string()));
  static_cast<QDialog*>(dialog)->accept();
  Pump();
  // The answer after the owner was deleted was dropped, so the count stays at two.
  EXPECT_EQ(answers.size(), 2u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vlm::kit

namespace vlm::kit {
namespace {

TEST_F(WindowTest, ComboDropsItsItemsAndTakesTheChosenOne) {
  auto* w = Make("combo.xml", R"(<VBox><Combo name="c" height="30">
      <ListContainerElement><Label text="English" userdata="0"/></ListContainerElement>
      <ListContainerElement><Label text="日本語" userdata="2"/></ListContainerElement></Combo></VBox>)");
  w->ShowWindow();
  auto* combo = w->FindControlAs<Combo>("c");
  ASSERT_NE(combo, nullptr);
  ASSERT_EQ(combo->itemCount(), 2u);
  EXPECT_EQ(combo->ItemText(1), "日本語");
  // Item 0 becomes the combo's text when it is selected with true as the second argument.
  combo->SelectItem(0, true);
  EXPECT_EQ(combo->GetText(), "English");
  int64_t chosen = -1;
  combo->AttachSelect([&](const EventArgs& e) { chosen = e.wparam; return true; });
  ASSERT_TRUE(w->ClickControl(combo));
  ASSERT_TRUE(combo->dropped());
  Window* drop = nullptr;
  // A drop-down from an earlier step may still be closing, so only one that is not closing is
  // taken.
  for (Window* k : Window::AllWindows())
    if (k->className() == "ComboDrop" && !k->closing()) drop = k;
  ASSERT_NE(drop, nullptr);
  drop->EnsureLayout();
  // The drop-down window's root is the list of the combo's items.
  auto* list = dynamic_cast<ListBox*>(drop->root());
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(drop->ClickControl(list->GetItemAt(1)));
  // The click closes the drop-down, and Pump lets that finish before the combo is checked.
  Pump();
  EXPECT_EQ(chosen, 1);
  EXPECT_EQ(combo->GetText(), "日本語");
  // The userdata of the chosen item's label is returned as text.
  EXPECT_EQ(combo->ItemData(1), "2");
  EXPECT_FALSE(combo->dropped());
  delete w;
}

}  // namespace
}  // namespace vlm::kit

namespace vlm::kit {
namespace {

TEST_F(WindowTest, TooltipsShowTheControlsTextOrLanguageText) {
  auto* w = Make("tips.xml", R"(<HBox><Button name="a" width="100" tooltiptext="Literal tip"/>
      <Button name="b" width="100" tooltiptextid="STRING_A"/><Button name="c" width="100"/></HBox>)");
  w->ShowWindow();
  auto hover = [&](int x) {
    // A Qt tooltip request carries both the local point and the global point mapped from the
    // window.
    QHelpEvent event(QEvent::ToolTip, QPoint(x, 20), qt::ToQt(w->MapToGlobal(Point(x, 20))));
    QApplication::sendEvent(qt::WidgetOf(w), &event);
    return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
  };
  EXPECT_EQ(hover(50), "Literal tip");
  EXPECT_EQ(hover(150), "a");  // STRING_A of the test language file
  // Button c has no tip, so hovering it should hide the tooltip that is showing.
  hover(250);
  for (int i = 0; i < 100 && QToolTip::isVisible(); ++i) QTest::qWait(10);  // hiding is deferred
  EXPECT_FALSE(QToolTip::isVisible());
  delete w;
}

}  // namespace
}  // namespace vlm::kit
