/*
 * Checks where box layout puts controls in real windows: shares for fixed and stretch children,
 * padding, margins, negative gaps, alignment, float boxes, auto sizes from images, children and
 * wrapped text, the window shadow inset, hidden children, and mirroring for right-to-left
 * languages. Each test writes one skin file, builds a window from it and compares rects by control
 * name. Language changes go through the GlobalManager singleton; the right-to-left tests set it
 * back to "en" when they finish.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>

#include <memory>

#include "kit/global_manager.h"
#include "kit/label.h"
#include "kit/window_impl_base.h"
#include "test_package.h"

namespace vlm::kit {
namespace {

// Takes the skin file name, so the shadow test can load its own file next to the one Build writes.
class FixtureWindow : public WindowImplBase {
 public:
  explicit FixtureWindow(std::string file) : file_(std::move(file)) {}
  std::string GetSkinFolder() override { return "fixture"; }
  std::string GetSkinFile() override { return file_; }
  std::string GetWindowClassName() const override { return "Fixture"; }

 private:
  std::string file_;
};

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pkg_.WriteTheme("global.xml", testing::kMinimalGlobalXml);
    // The image's 262 by 94 pixels give the auto size that AutoSizesComeFromImagesAndChildren
    // expects for the button.
    pkg_.WriteImage("fixture/btn_262x94.png", 262, 94);
    pkg_.Write("resources/lang/en.ini", "STRING_T = Some words that wrap across several lines here\n");
    pkg_.Install("en");
  }
  void TearDown() override { delete window_; }

  // Builds `body` inside a window of `size` and lays it out.
  FixtureWindow* Build(const std::string& size, const std::string& body) {
    // The shadow is off, so rects are relative to the layout area at 0,0.
    pkg_.WriteTheme("fixture/l.xml", "<Window shadowattached=\"false\" size=\"" + size + "\">" + body + "</Window>");
    window_ = new FixtureWindow("l.xml");
    EXPECT_TRUE(window_->CreateWindow(nullptr)) << window_->buildError();
    window_->EnsureLayout();
    return window_;
  }
  // Returns an empty Rect for an unknown name, so a typo fails an expectation instead of
  // dereferencing null.
  Rect R(const std::string& name) {
    Control* c = window_->FindControl(name);
    EXPECT_NE(c, nullptr) << name;
    return c ? c->rect() : Rect();
  }

  testing::TestPackage pkg_;
  FixtureWindow* window_ = nullptr;
};

// 400 minus the fixed 100 and 50 minus two gaps of 10 leaves 230 for b at 110, and c starts at
// 110+230+10=350.
TEST_F(LayoutTest, HBoxSharesWhatFixedChildrenLeaveAmongStretchChildren) {
  Build("400,100", R"(<HBox childmargin="10">
      <Control name="a" width="100"/><Control name="b"/><Control name="c" width="50"/></HBox>)");
  EXPECT_EQ(R("a"), Rect(0, 0, 100, 100));
  EXPECT_EQ(R("b"), Rect(110, 0, 230, 100));
  EXPECT_EQ(R("c"), Rect(350, 0, 50, 100));
}

TEST_F(LayoutTest, TwoStretchChildrenSplitTheRestAndTheLastTakesTheRounding) {
  // 101 split in two gives 50, and the last child takes the odd pixel as 51.
  Build("101,10", R"(<HBox><Control name="a"/><Control name="b"/></HBox>)");
  EXPECT_EQ(R("a"), Rect(0, 0, 50, 10));
  EXPECT_EQ(R("b"), Rect(50, 0, 51, 10));
}

// Padding is read as left, top, right, bottom: the content is x 10 to 170 and y 20 to 260. a's
// margins of 5 give (15,25,150,50), and b starts at 25+50+5=80 with 260-80=180 left.
TEST_F(LayoutTest, VBoxHonoursPaddingAndChildMargins) {
  Build("200,300", R"(<VBox padding="10,20,30,40">
      <Control name="a" height="50" margin="5,5,5,5"/><Control name="b"/></VBox>)");
  EXPECT_EQ(R("a"), Rect(15, 25, 150, 50));
  EXPECT_EQ(R("b"), Rect(10, 80, 160, 180));
}

TEST_F(LayoutTest, NegativeChildMarginOverlapsNeighbours) {
  // With padding 6 and a gap of -4 the children start at 6, 6+20-4=22 and 38, and are 56-12=44
  // tall.
  Build("200,56", R"(<HBox name="bar" height="56" childmargin="-4" padding="6,6,6,6">
      <Control name="a" width="20"/><Control name="b" width="20"/><Control name="c" width="20"/></HBox>)");
  EXPECT_EQ(R("a"), Rect(6, 6, 20, 44));
  EXPECT_EQ(R("b"), Rect(22, 6, 20, 44));
  EXPECT_EQ(R("c"), Rect(38, 6, 20, 44));
}

TEST_F(LayoutTest, AlignmentPlacesSmallerChildrenInTheirCell) {
  // Each child is aligned within its own cell. Across the 200-wide VBox: centre (200-50)/2=75,
  // right 200-10-50=140. Inside the HBox at y 60, 100 tall: centre 60+40=100, bottom
  // 60+100-20=140.
  Build("200,300", R"(<VBox>
      <Control name="left" width="50" height="20"/>
      <Control name="center" width="50" height="20" halign="center"/>
      <Control name="right" width="50" height="20" halign="right" margin="0,0,10,0"/>
      <HBox height="100">
        <Control name="top" width="10" height="20"/>
        <Control name="middle" width="10" height="20" valign="center"/>
        <Control name="bottom" width="10" height="20" valign="bottom"/>
      </HBox></VBox>)");
  EXPECT_EQ(R("left"), Rect(0, 0, 50, 20));
  EXPECT_EQ(R("center"), Rect(75, 20, 50, 20));
  EXPECT_EQ(R("right"), Rect(140, 40, 50, 20));
  EXPECT_EQ(R("top"), Rect(0, 60, 10, 20));
  EXPECT_EQ(R("middle"), Rect(10, 100, 10, 20));
  EXPECT_EQ(R("bottom"), Rect(20, 140, 10, 20));
}

TEST_F(LayoutTest, FloatBoxAlignsEachChildOnItsOwn) {
  // Every child of a plain Box gets the whole area: corner sits at 200-10-50=140, 100-10-50=40,
  // while fill covers everything.
  Build("200,100", R"(<Box>
      <Control name="corner" width="50" height="50" halign="right" valign="bottom" margin="0,0,10,10"/>
      <Control name="fill"/></Box>)");
  EXPECT_EQ(R("corner"), Rect(140, 40, 50, 50));
  EXPECT_EQ(R("fill"), Rect(0, 0, 200, 100));
}

TEST_F(LayoutTest, AutoSizesComeFromImagesAndChildren) {
  // The auto box is 30+2+30+5+5=72 wide and 10+5+5=20 tall, right-aligned at 600-72. It sits under
  // the 94-tall button, and rest takes 400-94-20=286 from y 114.
  Build("600,400", R"(<VBox>
      <Button name="btn" width="auto" height="auto" normalimage="btn_262x94.png" text="START"/>
      <HBox name="auto_box" width="auto" height="auto" padding="5,5,5,5" childmargin="2" halign="right">
        <Control width="30" height="10"/><Control width="30" height="10"/></HBox>
      <Control name="rest"/></VBox>)");
  EXPECT_EQ(R("btn"), Rect(0, 0, 262, 94));
  EXPECT_EQ(R("auto_box"), Rect(600 - 72, 94, 72, 20));
  EXPECT_EQ(R("rest"), Rect(0, 114, 600, 286));
}

TEST_F(LayoutTest, AutoWidthLabelFitsItsTextAndPadding) {
  Build("600,100", R"(<HBox><Label name="l" width="auto" height="auto" text="Hello" textpadding="3,2,4,1"/></HBox>)");
  QFontMetrics fm(qt::ToQFont(GlobalManager::Instance().GetFont("")));
  Rect r = R("l");
  // The width adds the left and right text padding, 3+4=7, to the rounded-up advance, and the
  // height adds top and bottom, 2+1=3.
  EXPECT_EQ(r.width(), static_cast<int>(std::ceil(fm.horizontalAdvance("Hello"))) + 7);
  EXPECT_EQ(r.height(), fm.height() + 3);
}

TEST_F(LayoutTest, MultiLineLabelWrapsToItsWidth) {
  Build("600,400", R"(<VBox>
      <Label name="one" width="100" height="auto" textid="STRING_T"/>
      <Label name="many" width="100" height="auto" textid="STRING_T" singleline="false" textpadding="0,5,0,5"/>
    </VBox>)");
  QFontMetrics fm(qt::ToQFont(GlobalManager::Instance().GetFont("")));
  // A Label with no singleline attribute stays one line high however long its text.
  EXPECT_EQ(R("one").height(), fm.height());
  // The 5+5 vertical text padding is taken off before counting lines.
  int lines = (R("many").height() - 10) / fm.lineSpacing();
  EXPECT_GE(lines, 3);
  EXPECT_EQ(R("many").width(), 100);
}

TEST_F(LayoutTest, AWindowWithItsShadowKeepsTheLayoutSizeInside) {
  pkg_.WriteTheme("fixture/shadow.xml", R"(<Window size="200,100"><Box name="root" bkcolor="#ff000000"/></Window>)");
  window_ = new FixtureWindow("shadow.xml");
  ASSERT_TRUE(window_->CreateWindow(nullptr));
  const int s = Window::kShadowSize;
  // With the shadow on, the window grows by the shadow size on every side, while the layout keeps
  // the 200 by 100 from the skin.
  EXPECT_EQ(window_->Geometry().size(), Size(200 + 2 * s, 100 + 2 * s));
  window_->EnsureLayout();
  EXPECT_EQ(R("root"), Rect(s, s, 200, 100));
  QImage shot = testing::Shot(window_);
  EXPECT_EQ(qAlpha(shot.pixel(s - 1, 50)) > 0, true);     // shadow right outside the window
  // The shadow's alpha at x 2 is below its alpha right next to the window, so it fades outwards.
  EXPECT_LT(qAlpha(shot.pixel(2, 50)), qAlpha(shot.pixel(s - 1, 50)));  // fading outwards
  EXPECT_EQ(shot.pixelColor(s, 50), QColor(Qt::black));
}

TEST_F(LayoutTest, HiddenChildrenTakeNoSpace) {
  // The hidden a takes no width, so the stretch b gets all 300.
  Build("300,10", R"(<HBox><Control name="a" width="100" visible="false"/><Control name="b"/></HBox>)");
  EXPECT_EQ(R("b"), Rect(0, 0, 300, 10));
  window_->FindControl("a")->SetVisible(true);
  // SetVisible alone does not move b; layout has to run again before the new rects can be read.
  window_->EnsureLayout();
  EXPECT_EQ(R("b"), Rect(100, 0, 200, 10));
}


TEST_F(LayoutTest, ARowsHeightFollowsTheWidthItsWrappingTextGets) {
  // The label's share of the row is 100 pixels: it wraps to several lines, and the row
  // (auto height) is as tall as that, not as tall as one line across the whole window.
  Build("600,400", R"(<VBox><HBox name="row" height="auto">
      <Control width="500" height="10"/>
      <Label name="text" height="auto" textid="STRING_T" singleline="false"/>
    </HBox><Control/></VBox>)");
  EXPECT_EQ(R("text").width(), 100);
  EXPECT_GE(R("text").height(), 3 * QFontMetrics(qt::ToQFont(GlobalManager::Instance().GetFont(""))).height());
  EXPECT_EQ(R("row").height(), R("text").height());
}

TEST_F(LayoutTest, RightToLeftLanguagesMirrorEveryBoxAndSwitchAtRunTime) {
  pkg_.Write("resources/lang/ar.ini", "STRING_T = \xd9\x86\xd8\xb5\n");
  const std::string body = R"(<HBox padding="10,0,0,0" childmargin="10">
      <Control name="first" width="100"/>
      <VBox name="second" width="150" padding="20,0,0,0"><Control name="inner" width="50" height="20"/></VBox>
      <Control name="rest"/>
    </HBox>)";
  struct Case {
    const char* language;
    Rect first, inner, rest;
  };
  // In "en", first sits at padding 10. second starts at 10+100+10=120 and inner at 120+20=140, and
  // rest at 120+150+10=280 with 120 left. In "ar" everything is mirrored: first at 400-10-100=290,
  // second at 290-10-150=130 with inner at 130+150-20-50=210, and rest at 0.
  const Case cases[] = {
      {"en", Rect(10, 0, 100, 50), Rect(140, 0, 50, 20), Rect(280, 0, 120, 50)},
      // Read from the right: the first child at the right edge, padding and margins on
      // the other side, a child's own start at its right too.
      {"ar", Rect(290, 0, 100, 50), Rect(210, 0, 50, 20), Rect(0, 0, 120, 50)},
  };
  Build("400,50", body);
  for (const Case& c : cases) {
    auto& gm = GlobalManager::Instance();
    gm.SetLanguage(c.language);
    gm.ReloadLanguage();
    gm.RefreshAllWindows();  // what a language switch at run time does
    window_->EnsureLayout();
    EXPECT_EQ(gm.rightToLeft(), std::string(c.language) == "ar");
    EXPECT_EQ(R("first"), c.first) << c.language;
    EXPECT_EQ(R("inner"), c.inner) << c.language;
    EXPECT_EQ(R("rest"), c.rest) << c.language;
  }
  // Resets the shared manager's language once the loop has left it on "ar".
  GlobalManager::Instance().SetLanguage("en");
}

TEST_F(LayoutTest, RightToLeftProgressFillsFromTheRightAndTextStartsThere) {
  pkg_.Write("resources/lang/ar.ini", "STRING_T = \xd9\x86\xd8\xb5\n");
  // The progress bar spans the window's 200 pixels, so a value of 25 fills 50 of them: x 0 to 49
  // in "en" and x 150 to 199 in "ar".
  Build("200,40", R"(<VBox bkcolor="#ff000000">
      <Progress name="p" height="10" min="0" max="100" value="25" progresscolor="#ffffffff"/>
      <Label name="l" height="30" text="12.5%" textpadding="4,0,40,0" align="left,vcenter"/>
    </VBox>)");
  auto& gm = GlobalManager::Instance();
  for (const char* language : {"en", "ar"}) {
    const bool rtl = std::string(language) == "ar";
    gm.SetLanguage(language);
    gm.ReloadLanguage();
    gm.RefreshAllWindows();
    window_->EnsureLayout();
    QImage shot = testing::Shot(window_);
    // Screenshot pixels are device pixels, so logical coordinates are scaled by the ratio before
    // sampling.
    const qreal dpr = shot.devicePixelRatio();
    auto at = [&](int x, int y) { return shot.pixelColor(qRound(x * dpr), qRound(y * dpr)); };
    // A quarter of the bar is filled, at the start of the reading direction.
    EXPECT_EQ(at(10, 5), rtl ? QColor(Qt::black) : QColor(Qt::white)) << language;
    EXPECT_EQ(at(190, 5), rtl ? QColor(Qt::white) : QColor(Qt::black)) << language;
    // The text's padding and alignment change sides with it.
    auto* label = window_->FindControlAs<Label>("l");
    Rect text = label->TextRect();
    // The left text padding of 4 moves to the right edge when the direction is right-to-left.
    if (rtl) EXPECT_EQ(text.right(), label->rect().right() - 4) << language;
    else EXPECT_EQ(text.left(), label->rect().left() + 4) << language;
  }
  gm.SetLanguage("en");
}

}  // namespace
}  // namespace vlm::kit
