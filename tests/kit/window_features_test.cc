// What the launcher's windows need of the kit beyond plain layouts: pages that are classes
// of their own, lookups inside one page, mouse input on boxes, popups placed against a
// control, list scrolling by code, key hooks, keyboard focus and display scales.

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "kit/automation_server.h"
#include "kit/builder.h"
#include "kit/combo.h"
#include "kit/progress.h"
#include "kit/button.h"
#include "kit/rich_edit.h"
#include "kit/global_manager.h"
#include "kit/label.h"
#include "kit/list_box.h"
#include "kit/tab_box.h"
#include "kit/window_impl_base.h"
#include "test_package.h"

namespace vlm::kit {
namespace {

// Window built from whatever layout file name it is given, looked up in the "f" skin folder. Its
// class name "Feature" is what the automation requests below address through their "window" field.
class FeatureWindow : public WindowImplBase {
 public:
  explicit FeatureWindow(std::string file) : file_(std::move(file)) {}
  std::string GetSkinFolder() override { return "f"; }
  std::string GetSkinFile() override { return file_; }
  std::string GetWindowClassName() const override { return "Feature"; }

 private:
  std::string file_;
};

// A page with behaviour of its own, as the main window's strip pages are.
class CountingPage : public Box {
 public:
  // Counts the clicks of this page's own "btn". Wire must run after the page is built so that
  // FindSubControl can find the button.
  int clicks = 0;
  void Wire() {
    if (Control* b = FindSubControl("btn")) b->AttachClick([this](const EventArgs&) { ++clicks; return true; });
  }
};

// Each test gets a fresh package holding the minimal global.xml and an English language file with
// STRING_A, installed before any window is built.
class FeatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pkg_.WriteTheme("global.xml", testing::kMinimalGlobalXml);
    pkg_.Write("resources/lang/en.ini", "STRING_A = a\n");
    pkg_.Install("en");
  }
  void TearDown() override {
    delete window_;
    // Resets the display scale so that a scale set by one test does not carry over into the next.
    GlobalManager::Instance().SetDisplayScale(0);
  }
  // Writes the body into "f/w.xml" as a Window of the given size. It then creates the window and
  // lays it out, and stores it in window_ so TearDown deletes it. A later call reuses the same
  // file, so a test that rebuilds must delete the old window first.
  FeatureWindow* Build(const std::string& size, const std::string& body, bool shadow = false) {
    pkg_.WriteTheme("f/w.xml", std::string("<Window shadowattached=\"") + (shadow ? "true" : "false") + "\" size=\"" +
                                   size + "\">" + body + "</Window>");
    window_ = new FeatureWindow("w.xml");
    // A failed build still returns the half-made window; the build error is printed with the
    // failure.
    EXPECT_TRUE(window_->CreateWindow(nullptr)) << window_->buildError();
    window_->EnsureLayout();
    return window_;
  }

  testing::TestPackage pkg_;
  FeatureWindow* window_ = nullptr;
};

// Both pages come from one file but are given different names. FindControlIn looks only inside the
// named page, so "text" and "btn" resolve per page. The button's expected rect (4,4,40,92) is the
// 300x100 window less 4 px of padding on each side, with the button's own width of 40.
TEST_F(FeatureTest, PagesBuildIntoTheirOwnClassesAndAreSearchedOneAtATime) {
  // Two pages of one file shape, both with a "btn" and a "text".
  pkg_.WriteTheme("f/page.xml", R"(<HBox name="ignored" padding="4,4,4,4" childmargin="6">
      <Button name="btn" width="40"/><Label name="text" text="page"/></HBox>)");
  Build("300,100", R"(<TabBox name="tabs"/>)");
  auto* tabs = window_->FindControlAs<TabBox>("tabs");
  struct Row { const char* name; const char* text; };
  std::vector<CountingPage*> pages;
  for (Row row : {Row{"page_a", "first"}, Row{"page_b", "second"}}) {
    std::string error;
    // The name in the file ("ignored") is replaced by SetName below; the page's class is
    // CountingPage, not a plain HBox.
    auto page = BuildLayoutAs<CountingPage>("f/page.xml", {}, &error);
    ASSERT_NE(page, nullptr) << error;
    EXPECT_EQ(page->direction(), Box::Direction::kHorizontal);  // from the root element
    EXPECT_EQ(page->childMargin(), 6);
    page->SetName(row.name);
    page->FindSubControlAs<Label>("text")->SetText(row.text);
    page->Wire();
    pages.push_back(page.get());
    tabs->Add(std::move(page));
  }
  // A layout file that does not exist yields null; the error argument may be omitted.
  EXPECT_EQ(BuildLayoutAs<CountingPage>("f/missing.xml"), nullptr);
  // Selecting page_b and laying out again gives its controls real rects, which the click and the
  // rect check below rely on.
  tabs->SelectItem(1);
  window_->EnsureLayout();

  EXPECT_EQ(window_->FindControlIn("page_b", "text")->GetText(), "second");
  EXPECT_EQ(window_->FindControlIn("page_a", "text")->GetText(), "first");
  EXPECT_EQ(window_->FindControlIn("nowhere", "text"), nullptr);
  EXPECT_EQ(window_->FindControlIn("page_a", "nothing"), nullptr);
  // Only page_b's counter moves, which shows the click went to that page's own button and not to
  // the first "btn" in the window.
  ASSERT_TRUE(window_->ClickControl(window_->FindControlIn("page_b", "btn")));
  EXPECT_EQ(pages[0]->clicks, 0);
  EXPECT_EQ(pages[1]->clicks, 1);
  // Laid out with the page's own padding and direction.
  EXPECT_EQ(window_->FindControlIn("page_b", "btn")->rect(), Rect(4, 4, 40, 92));
}


TEST_F(FeatureTest, BoxesTakeHoverAndClicksWhenTheLayoutSaysSo) {
  struct Row { const char* label; const char* box; const char* hot; };
  // The hot column names the control expected under the pointer after hovering "hint", and an
  // empty string means none. With mouse children on, the inner button wins ("b"). With
  // mousechild="false", the box keeps the hover itself.
  const Row rows[] = {
      {"plain box: nothing to hover", R"(<Box name="hint" width="100" height="50"><Label text="x"/></Box>)", ""},
      {"mouse box", R"(<Box name="hint" mouse="true" width="100" height="50"><Label text="x"/></Box>)", "hint"},
      {"children first", R"(<HBox name="hint" mouse="true" width="100" height="50"><Button name="b"/></HBox>)", "b"},
      {"children closed", R"(<HBox name="hint" mouse="true" mousechild="false" width="100" height="50"><Button name="b"/></HBox>)", "hint"},
  };
  std::vector<std::string> events;
  for (const Row& row : rows) {
    // Each row rebuilds the window from scratch. On the first pass window_ is still null, which
    // delete accepts.
    delete window_;
    Build("300,100", std::string("<Box>") + row.box + "</Box>");
    events.clear();
    // The catch-all handler keeps only enter, leave and click events, so the comparison below
    // ignores other traffic.
    window_->AttachEvent(EventType::kAll, [&](const EventArgs& e) {
      if (e.type == EventType::kMouseEnter || e.type == EventType::kMouseLeave || e.type == EventType::kClick)
        events.push_back(std::string(EventTypeName(e.type)) + " " + e.sender->name());
      return true;
    });
    Control* hint = window_->FindControl("hint");
    window_->HoverControl(hint);
    Control* hot = window_->hotControl();
    EXPECT_EQ(hot ? hot->name() : "", row.hot) << row.label;
    window_->HoverControl(nullptr);
    EXPECT_EQ(window_->hotControl(), nullptr) << row.label;
    std::vector<std::string> expected;
    // A non-empty hot name expects exactly one enter followed by one leave on that control; an
    // empty one expects no events at all.
    if (*row.hot) expected = {std::string("mouseenter ") + row.hot, std::string("mouseleave ") + row.hot};
    EXPECT_EQ(events, expected) << row.label;
  }
  // A clickable box is clicked like a button.
  int clicks = 0;
  // After the loop, window_ is the last row's window, where "hint" keeps clicks from its button.
  // The point (50,25) is the middle of the 100x50 box, so the click lands on "hint" itself.
  window_->FindControl("hint")->AttachClick([&](const EventArgs&) { ++clicks; return true; });
  window_->ShowWindow();
  // A real Qt mouse event needs the window shown first; it goes through the kit's own hit testing.
  QTest::mouseClick(qt::WidgetOf(window_), Qt::LeftButton, Qt::NoModifier, QPoint(50, 25));
  EXPECT_EQ(clicks, 1);
}

TEST_F(FeatureTest, PopupsArePlacedInGlobalCoordinatesAndKeptOnTheScreen) {
  // The shadow is turned on here, so the outer window and its frame differ by kShadowSize on each
  // side.
  Build("300,100", R"(<HBox><Control width="120"/><Box name="anchor" mouse="true" width="80" height="30"/></HBox>)",
        true);
  window_->Move(Point(200, 150));
  window_->ShowWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(qt::WidgetOf(window_)));
  // The frame is the window less its shadow; controls map into it.
  EXPECT_EQ(window_->FrameGeometry(), Rect(200 + Window::kShadowSize, 150 + Window::kShadowSize, 300, 100));
  // The anchor follows a 120 px wide control in the HBox, so its global left edge is the frame's
  // left edge plus 120.
  EXPECT_EQ(window_->GlobalRectOf(window_->FindControl("anchor")).topLeft(),
            Point(200 + Window::kShadowSize + 120, 150 + Window::kShadowSize));

  // The popup reuses the layout file just written and takes window_ as its owner.
  // SetNoActivatePopup is called before CreateWindow.
  auto* popup = new FeatureWindow("w.xml");
  popup->SetNoActivatePopup();
  ASSERT_TRUE(popup->CreateWindow(window_));
  // MoveFrameTo places the frame and not the outer window, so the frame's top-left equals the
  // requested point exactly.
  popup->MoveFrameTo(Point(40, 60));
  EXPECT_EQ(popup->FrameGeometry().topLeft(), Point(40, 60));
  // The owner is activated first, so the checks below show that showing the popup does not take
  // activation or keyboard focus away.
  qt::WidgetOf(window_)->activateWindow();
  QTest::qWait(20);
  popup->ShowWindow(true, true);
  QTest::qWait(20);
  EXPECT_FALSE(popup->IsActive());
  EXPECT_FALSE(qt::WidgetOf(popup)->hasFocus());
  popup->Close();

  Rect area = qt::FromQt(QGuiApplication::primaryScreen()->availableGeometry());
  struct Row { const char* corner; Rect wanted; Point placed; };
  const Row rows[] = {
      {"top-left", Rect(area.left() - 30, area.top() - 20, 100, 50), area.topLeft()},
      {"top-right", Rect(area.right() - 50, area.top() - 5, 100, 50), Point(area.right() - 99, area.top())},
      {"bottom-left", Rect(area.left() - 1, area.bottom() - 10, 100, 50), Point(area.left(), area.bottom() - 49)},
      {"bottom-right", Rect(area.right(), area.bottom(), 100, 50), Point(area.right() - 99, area.bottom() - 49)},
      {"inside", Rect(area.left() + 10, area.top() + 10, 100, 50), Point(area.left() + 10, area.top() + 10)},
  };
  for (const Row& row : rows) {
    Rect r = Window::ClampToScreen(row.wanted);
    EXPECT_EQ(r.topLeft(), row.placed) << row.corner;
    EXPECT_EQ(r.size(), row.wanted.size()) << row.corner;
  }
}

TEST_F(FeatureTest, ListScrollsByCodeToItemsAndReportsOnce) {
  // The language drop-down: 17 items of 30 px in a 200 px list.
  std::string items;
  // 17 rows of 30 px make 510 px of content in a 200 px list, so the largest scroll offset is 310.
  for (int i = 0; i < 17; ++i) items += R"(<ListContainerElement height="30"/>)";
  Build("200,240", R"(<VBox><VListBox name="list" height="200" vscrollbar="false">)" + items +
                       R"(</VListBox><Label name="where" height="40"/></VBox>)");
  auto* list = window_->FindControlAs<ListBox>("list");
  auto* where = window_->FindControlAs<Label>("where");
  int labelChanges = 0;
  list->AttachEvent(EventType::kScrollChange, [&](const EventArgs& e) {
    std::string text = std::to_string(e.wparam);
    // Counts only changes of the shown text, so repeated reports of the same offset are not
    // counted.
    if (text != where->GetText()) ++labelChanges;
    where->SetText(text);
    return true;
  });
  for (size_t i : {0u, 5u, 16u}) EXPECT_EQ(list->ItemTopOffset(i), static_cast<int>(30 * i));
  // An index past the last item gives -1 instead of an offset.
  EXPECT_EQ(list->ItemTopOffset(17), -1);

  struct Row { size_t item; int offset; };
  // Each row scrolls only as far as needed. Item 16 spans 480..510, so its bottom aligns at 310.
  // Item 3 at 90 is above the view, so its top aligns at 90. Item 5 spans 150..180, inside
  // 90..290, so nothing moves. Item 9 ends at 300, below 290, so 300-200=100. Item 0 goes back to
  // 0.
  const Row rows[] = {{16, 510 - 200}, {3, 90}, {5, 90}, {9, 300 - 200}, {0, 0}};
  for (const Row& row : rows) {
    list->EnsureVisible(row.item);
    EXPECT_EQ(list->scrollOffset(), row.offset) << "item " << row.item;
    // ItemTopOffset is a position in the content and does not change with the scroll offset.
    EXPECT_EQ(list->ItemTopOffset(row.item), static_cast<int>(30 * row.item));
  }
  labelChanges = 0;
  list->EnsureVisible(16, true);  // glides, as a code-started scroll
  // Polls up to about two seconds for the glide to reach its target. The extra 50 ms wait catches
  // any report that would arrive after the last step.
  for (int i = 0; i < 200 && list->scrollOffset() != 310; ++i) QTest::qWait(10);
  QTest::qWait(50);
  EXPECT_EQ(list->scrollOffset(), 310);
  EXPECT_EQ(labelChanges, 1);
  EXPECT_EQ(where->GetText(), "310");

  // A person's scroll reports every step of its glide.
  labelChanges = 0;
  // An animated ScrollTo, unlike the animated EnsureVisible above, is expected to report several
  // offsets along the way.
  list->ScrollTo(0, true);
  for (int i = 0; i < 200 && list->scrollOffset() != 0; ++i) QTest::qWait(10);
  EXPECT_GT(labelChanges, 1);
  EXPECT_EQ(where->GetText(), "0");
}

TEST_F(FeatureTest, KeysReachTheHookFirstTabMovesTheFocusAndSpacePressesButtons) {
  // A 60x30 blue picture serves as b1's focused look, so focus can be read from the centre pixel
  // of the button.
  pkg_.WriteImage("f/ring.png", 60, 30, Qt::blue);
  Build("300,200", R"(<VBox><RichEdit name="e1" height="30" wantreturnmsg="true"/><RichEdit name="e2" height="30"/>
      <Button name="b1" height="30" focusedimage="ring.png"/><Button name="b2" height="30" nofocus="true"/>
      <Button name="b3" height="30" visible="false"/><Button name="b4" height="30" enabled="false"/>
      <Button name="b5" height="30"/></VBox>)");
  std::vector<std::string> log;
  // A hook that returns true swallows the key before the focused control sees it; false passes the
  // key on.
  window_->AddKeyHook([&](const KeyEvent& e, Control* focused) {
    // Enter in the first edit confirms the window; elsewhere it goes on as usual.
    if (e.key == Key::kReturn && focused && focused->name() == "e1") {
      log.push_back("confirm");
      return true;
    }
    return false;
  });
  window_->AttachEvent(EventType::kAll, [&](const EventArgs& e) {
    if (e.type == EventType::kReturn || e.type == EventType::kClick)
      log.push_back(std::string(EventTypeName(e.type)) + " " + e.sender->name());
    return true;
  });
  auto focusName = [&] { return window_->focusedControl() ? window_->focusedControl()->name() : std::string(); };

  struct Row { Key key; bool shift; const char* focus; };
  // Tab skips b2 (nofocus), b3 (hidden) and b4 (disabled), so after b1 comes b5 and then e1 again.
  // Backtab and Tab with shift both step backwards, from e1 to b5 and from b5 to b1.
  const Row rows[] = {{Key::kTab, false, "e1"}, {Key::kTab, false, "e2"},    {Key::kTab, false, "b1"},
                      {Key::kTab, false, "b5"}, {Key::kTab, false, "e1"},    {Key::kBacktab, true, "b5"},
                      {Key::kTab, true, "b1"}};
  for (const Row& row : rows) {
    window_->TypeKey(testing::KeyOf(row.key, {}, row.shift));
    EXPECT_EQ(focusName(), row.focus);
  }
  // Real key events reach the kit's order too, not Qt's widget chain.
  window_->ShowWindow();
  // Focus starts at b1 here. Tab moves it to b5, and Shift+Backtab brings it back to b1, the same
  // as typed keys.
  QTest::keyClick(qt::WidgetOf(window_), Qt::Key_Tab);
  EXPECT_EQ(focusName(), "b5");
  QTest::keyClick(qt::WidgetOf(window_), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focusName(), "b1");
  // The focused look shows only while the button has the focus.
  auto ringShown = [&] {
    QImage shot = testing::Shot(window_);
    // Compares the centre pixel of b1, which is blue only while the ring picture is drawn.
    return shot.pixelColor(qt::ToQt(window_->FindControl("b1")->rect().center())) == QColor(Qt::blue);
  };
  EXPECT_TRUE(ringShown());
  // Space presses the focused b1, which logs "click b1". Return on a button logs nothing.
  window_->TypeKey(testing::KeyOf(Key::kSpace, " "));
  window_->TypeKey(testing::KeyOf(Key::kReturn));  // not the button's key
  window_->SetFocusControl(window_->FindControl("e1"));
  EXPECT_FALSE(ringShown());
  // The hook consumes Enter in e1, so only "confirm" is logged and no return event reaches e1.
  window_->TypeKey(testing::KeyOf(Key::kReturn));
  window_->SetFocusControl(window_->FindControl("e2"));
  window_->TypeKey(testing::KeyOf(Key::kReturn));  // e2 does not want Enter, the hook passes it on
  EXPECT_EQ(log, (std::vector<std::string>{"click b1", "confirm"}));
  // A click on a button gives it the focus.
  window_->ClickControl(window_->FindControl("b5"));
  EXPECT_EQ(focusName(), "b5");
}

TEST_F(FeatureTest, DisplayScalesRenderInProportion) {
  // The green control spans 10..110 horizontally and 20..60 vertically, from its margin and size.
  // The label sits at 100..180 horizontally and 50..90 vertically.
  Build("200,100", R"(<Box><Control name="c" bkcolor="#ff00ff00" width="100" height="40" margin="10,20"/>
      <Label name="t" text="Hg" font="system_20" normaltextcolor="#ff000000" width="80" height="40" margin="100,50"/></Box>)");
  // Scans the right half for opaque pixels with little green. This catches black text but not the
  // green block, which reaches into that half. It returns the inclusive row span from the first to
  // the last inked row, or 0 when nothing is found.
  auto inkHeight = [](const QImage& image) {
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = image.width() / 2; x < image.width(); ++x)
        if (qAlpha(image.pixel(x, y)) > 128 && qGreen(image.pixel(x, y)) < 100) {
          if (top < 0) top = y;
          bottom = y;
        }
    return top < 0 ? 0 : bottom - top + 1;
  };
  int ink100 = 0;
  for (int percent : {100, 150, 200}) {
    GlobalManager::Instance().SetDisplayScale(percent);
    QImage shot = testing::Shot(window_);
    const double s = percent / 100.0;
    EXPECT_EQ(shot.size(), QSize(qRound(200 * s), qRound(100 * s))) << percent;
    EXPECT_DOUBLE_EQ(shot.devicePixelRatio(), s);
    QImage raw = shot;
    // With a pixel ratio of 1, pixel coordinates address device pixels directly, so logical points
    // are multiplied by the scale here.
    raw.setDevicePixelRatio(1);
    // The green block spans 10..110 x 20..60 logical pixels at any scale.
    EXPECT_EQ(raw.pixelColor(qRound(10 * s) + 1, qRound(20 * s) + 1), QColor(0, 255, 0)) << percent;
    EXPECT_EQ(raw.pixelColor(qRound(110 * s) - 2, qRound(60 * s) - 2), QColor(0, 255, 0)) << percent;
    // Just right of the block, and just below it, the window is transparent.
    EXPECT_EQ(qAlpha(raw.pixel(qRound(110 * s) + 1, qRound(20 * s) + 1)), 0) << percent;
    EXPECT_EQ(qAlpha(raw.pixel(qRound(10 * s) + 1, qRound(60 * s) + 1)), 0) << percent;
    int ink = inkHeight(raw);
    if (percent == 100) ink100 = ink;
    // Text is drawn at the device resolution: its height grows with the scale.
    EXPECT_NEAR(ink, ink100 * s, 2.0) << percent;
  }
  // Checks that text was drawn at all, so the proportional checks do not pass on an empty image.
  EXPECT_GT(ink100, 10);
}


// Sends a request through the automation server as compact JSON text and parses the reply. A reply
// that is not a JSON object gives an empty QJsonObject.
QJsonObject Ask(const QJsonObject& request) {
  std::string text = QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString();
  return QJsonDocument::fromJson(QByteArray::fromStdString(AutomationServer::Handle(text))).object();
}

TEST_F(FeatureTest, AutomationHoversScrollsSelectsAndDescribes) {
  std::string items, langs;
  for (int i = 0; i < 17; ++i) {
    items += R"(<ListContainerElement height="30"/>)";
    langs += "<ListContainerElement><Label text=\"lang" + std::to_string(i) + "\"/></ListContainerElement>";
  }
  Build("300,400", R"(<VBox><Box name="hint" mouse="true" height="40"/><Combo name="combo" height="30" dropboxheight="200">)" +
                       langs + R"(</Combo><VListBox name="list" height="200">)" + items +
                       R"(</VListBox><Progress name="bar" height="10" value="42"/><Label name="l" textid="STRING_A" height="20"/></VBox>)");
  window_->ShowWindow();
  std::vector<std::string> events;
  window_->AttachEvent(EventType::kAll, [&](const EventArgs& e) {
    if (e.type == EventType::kMouseEnter || e.type == EventType::kMouseLeave || e.type == EventType::kSelect)
      events.push_back(std::string(EventTypeName(e.type)) + " " + e.sender->name() + " " + std::to_string(e.wparam));
    return true;
  });
  auto control = [&](const char* name) {
    // Describes one control of the "Feature" window as a JSON object of its properties.
    return Ask({{"cmd", "control"}, {"window", "Feature"}, {"name", name}}).value("control").toObject();
  };
  struct Row { QJsonObject request; std::vector<std::string> events; };
  // The combo has 17 items, at indices 0..16. It can be selected by index or by item text ("lang5"
  // is index 5). Index 17 is out of range and must raise no event.
  const Row rows[] = {
      {{{"cmd", "hover"}, {"name", "hint"}}, {"mouseenter hint 0"}},
      {{{"cmd", "leave"}}, {"mouseleave hint 0"}},
      {{{"cmd", "select"}, {"name", "combo"}, {"index", 3}}, {"select combo 3"}},
      {{{"cmd", "select"}, {"name", "combo"}, {"text", "lang5"}}, {"select combo 5"}},
      {{{"cmd", "select"}, {"name", "list"}, {"index", 16}}, {"select list 16"}},
      {{{"cmd", "select"}, {"name", "combo"}, {"index", 17}}, {}},
  };
  for (const Row& row : rows) {
    events.clear();
    QJsonObject request = row.request;
    // Every request in the table is aimed at this test's window.
    request["window"] = "Feature";
    Ask(request);
    EXPECT_EQ(events, row.events) << QJsonDocument(request).toJson().toStdString();
  }
  // Selecting the last item scrolled it into view; the wheel scrolls back.
  EXPECT_EQ(control("list").value("scroll").toInt(), 310);
  EXPECT_EQ(control("list").value("selection").toInt(), 16);
  // A wheel delta of 120 scrolls the list back towards the top.
  EXPECT_TRUE(Ask({{"cmd", "wheel"}, {"window", "Feature"}, {"name", "list"}, {"delta", 120}}).value("ok").toBool());
  EXPECT_LT(control("list").value("scroll").toInt(), 310);
  EXPECT_EQ(control("bar").value("value").toDouble(), 42.0);
  EXPECT_EQ(control("l").value("textid").toString(), "STRING_A");
  EXPECT_EQ(control("combo").value("selection").toInt(), 5);

  // The open drop-down: the choice is made in it, with the item brought into view first.
  ASSERT_TRUE(Ask({{"cmd", "click"}, {"window", "Feature"}, {"name", "combo"}}).value("ok").toBool());
  auto* combo = window_->FindControlAs<Combo>("combo");
  ASSERT_TRUE(combo->dropped());
  EXPECT_EQ(combo->dropList()->scrollOffset(), 0);  // item 5 ends at 180: already in view
  bool listed = false;
  // The open drop-down is a window of its own, listed under the class "ComboDrop".
  for (const auto& w : Ask({{"cmd", "windows"}}).value("windows").toArray())
    listed = listed || w.toObject().value("class").toString() == "ComboDrop";
  EXPECT_TRUE(listed);
  events.clear();
  // With the drop-down open, the selection is made in it. This selects the item, reports it on the
  // combo and closes the drop-down.
  ASSERT_TRUE(Ask({{"cmd", "select"}, {"window", "Feature"}, {"name", "combo"}, {"index", 16}}).value("ok").toBool());
  // Gives the closing drop-down time to finish before its state is checked.
  QTest::qWait(20);
  EXPECT_EQ(events, std::vector<std::string>{"select combo 16"});
  EXPECT_FALSE(combo->dropped());
  EXPECT_EQ(combo->GetText(), "lang16");
  // Reopened, the drop-down shows the chosen item: the last one ends at the list's bottom.
  ASSERT_TRUE(Ask({{"cmd", "click"}, {"window", "Feature"}, {"name", "combo"}}).value("ok").toBool());
  ASSERT_TRUE(combo->dropped());
  // The chosen item 16 ends at 510, so the reopened drop-down scrolls to 510-200 = 310.
  EXPECT_EQ(combo->dropList()->scrollOffset(), 17 * 30 - 200);
  combo->CloseDropDown();
}


TEST_F(FeatureTest, PicturesOfAWindowIncludeItsNativeChildren) {
  // The web view is a native child widget over the kit's painting.
  Build("200,100", R"(<Box bkcolor="#ff0000ff"/>)");
  // The child is owned by the window's widget through Qt's parent link, so it goes away with the
  // window.
  auto* child = new QWidget(qt::WidgetOf(window_));
  child->setGeometry(20, 20, 50, 30);
  child->setAutoFillBackground(true);
  QPalette palette = child->palette();
  palette.setColor(QPalette::Window, QColor(0, 200, 0));
  child->setPalette(palette);
  window_->ShowWindow();
  child->show();
  for (int percent : {100, 200}) {
    GlobalManager::Instance().SetDisplayScale(percent);
    QImage shot = testing::Shot(window_);
    shot.setDevicePixelRatio(1);
    const double s = percent / 100.0;
    // Point (30,30) lies inside the child's 20..70 by 20..50 area, and (100,80) lies outside it on
    // the blue background. Both are multiplied by the scale to reach device pixels.
    EXPECT_EQ(shot.pixelColor(qRound(30 * s), qRound(30 * s)), QColor(0, 200, 0)) << percent;
    EXPECT_EQ(shot.pixelColor(qRound(100 * s), qRound(80 * s)), QColor(0, 0, 255)) << percent;
  }
}

}  // namespace
}  // namespace vlm::kit
