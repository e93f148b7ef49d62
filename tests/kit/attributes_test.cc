/*
 * Checks how skin attributes written in XML reach controls: which controls the channel list shows,
 * which language variant of an image is chosen, keyed texts that follow language switches and
 * overrides, element attributes that win over a class, image descriptions, and how system font
 * faces resolve. Each fixture test writes a theme package, installs it with English as the UI
 * language, and builds one window from a skin body. Language, image language, font families and
 * anti-aliasing live on the GlobalManager singleton, so a test that changes them changes them for
 * every window.
 */
#include <gtest/gtest.h>

#include <QFontInfo>

#include "kit/global_manager.h"
#include "kit/label.h"
#include "kit/window_impl_base.h"
#include "test_package.h"

namespace vlm::kit {
namespace {

// Points the window at the folder "main" and the file "skin.xml", the exact file that Build
// writes, so each test's body is what gets loaded.
class FixtureWindow : public WindowImplBase {
 public:
  std::string GetSkinFolder() override { return "main"; }
  std::string GetSkinFile() override { return "skin.xml"; }
  std::string GetWindowClassName() const override { return "Fixture"; }
};

class AttributesTest : public ::testing::Test {
 protected:
  // Three logo variants share one size but differ in colour, so a screenshot pixel shows which
  // file was drawn.
  void SetUp() override {
    pkg_.WriteTheme("global.xml", testing::kMinimalGlobalXml);
    pkg_.Write("resources/lang/en.ini", "STRING_TITLE = VELMORA\n");
    pkg_.Write("resources/lang/ja.ini", "STRING_TITLE = \xE3\x83\xB4\xE3\x82\xA7\xE3\x83\xAB\xE3\x83\xA2\xE3\x83\xA9\n");
    pkg_.WriteImage("main/img_logo.png", 20, 10, Qt::red);
    pkg_.WriteImage("main/img_logo_ja.png", 20, 10, Qt::blue);
    pkg_.WriteImage("main/img_logo_en.png", 20, 10, Qt::green);
    pkg_.Install("en");
  }
  void TearDown() override { delete window_; }

  FixtureWindow* Build(const std::string& body) {
    // The shadow is turned off, so control rects start at the window's 0,0 and not at the shadow
    // inset.
    pkg_.WriteTheme("main/skin.xml", "<Window shadowattached=\"false\" size=\"200,100\">" + body + "</Window>");
    window_ = new FixtureWindow();
    // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions that
    // return void; on failure the build error is printed.
    EXPECT_TRUE(window_->CreateWindow(nullptr)) << window_->buildError();
    // Layout runs before returning, so rect() and TextRect() already hold laid-out values when the
    // test reads them.
    window_->EnsureLayout();
    return window_;
  }

  testing::TestPackage pkg_;
  FixtureWindow* window_ = nullptr;
};

// Controls in an HBox: one without the attribute stays visible, an empty list hides it, and a
// space-separated list shows it only if the tag in effect is one of its entries ("JP VN" shows,
// "VN" alone does not).
TEST_F(AttributesTest, ChannelShowsAControlOnlyForThePlatformTagInItsList) {
  Build(R"(<HBox>
      <Control name="vn" channel="VN"/><Control name="jp_vn" channel="JP VN"/>
      <Control name="empty" channel=""/><Control name="none"/></HBox>)");
  EXPECT_FALSE(window_->FindControl("vn")->visible());
  EXPECT_TRUE(window_->FindControl("jp_vn")->visible());
  EXPECT_FALSE(window_->FindControl("empty")->visible());
  EXPECT_TRUE(window_->FindControl("none")->visible());
}

TEST_F(AttributesTest, LanguageAdaptedImageFollowsTheImageLanguageNotTheUiLanguage) {
  // Set before Build so the adapted path is resolved with "ja" while the UI language stays "en".
  GlobalManager::Instance().SetImageLanguage("ja");
  Build(R"(<HBox><Control name="logo" width="20" height="10" bkimage="img_logo.png" bkimageadaptlanguage="true"/>
      <Control name="plain" width="20" height="10" bkimage="img_logo.png"/></HBox>)");
  Control* logo = window_->FindControl("logo");
  // The path is resolved against the skin folder "main" under the default theme and gets the
  // language suffix.
  EXPECT_EQ(logo->ImagePackagePath("img_logo.png", true), "resources/themes/default/main/img_logo_ja.png");
  // In the HBox the logo covers x 0 to 19 and the plain control x 20 to 39, so (5,5) samples one
  // and (25,5) the other.
  QImage shot = testing::Shot(window_);
  EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::blue));   // the ja variant, UI language is en
  EXPECT_EQ(shot.pixelColor(25, 5), QColor(Qt::red));   // no adaptation asked for
}

TEST_F(AttributesTest, LanguageAdaptedImageFallsBackToThePlainFile) {
  // A bare Control with no window is enough, because the path here already carries the folder.
  Control probe;
  GlobalManager::Instance().SetImageLanguage("zh_TW");
  // No zh_TW variant exists, so the plain file is returned rather than a missing path.
  EXPECT_EQ(probe.ImagePackagePath("main/img_logo.png", true), "resources/themes/default/main/img_logo.png");
  // Without an image language the UI language chooses.
  GlobalManager::Instance().SetImageLanguage("");
  EXPECT_EQ(probe.ImagePackagePath("main/img_logo.png", true), "resources/themes/default/main/img_logo_en.png");
}

TEST_F(AttributesTest, TextIdFollowsALanguageSwitchAndOverrides) {
  // The width is auto, so the label's rect follows its text and a switch to a language with
  // different text must change it.
  Build(R"(<HBox><Label name="title" width="auto" textid="STRING_TITLE"/><Label name="lit" text="literal"/></HBox>)");
  auto* title = window_->FindControlAs<Label>("title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->GetText(), "VELMORA");
  int englishWidth = title->rect().width();

  auto& gm = GlobalManager::Instance();
  // The order matters: switch the language, reload the table, refresh the windows so texts are
  // fetched again, then lay out so the new width takes effect.
  gm.SetLanguage("ja");
  ASSERT_TRUE(gm.ReloadLanguage());
  gm.RefreshAllWindows();
  window_->EnsureLayout();
  EXPECT_EQ(title->GetText(), "\xE3\x83\xB4\xE3\x82\xA7\xE3\x83\xAB\xE3\x83\xA2\xE3\x83\xA9");
  EXPECT_NE(title->rect().width(), englishWidth);

  // No refresh follows this, so GetText reads the key from the table at call time.
  gm.strings().Set("STRING_TITLE", "OVERRIDDEN");
  EXPECT_EQ(title->GetText(), "OVERRIDDEN");
  EXPECT_EQ(window_->FindControlAs<Label>("lit")->GetText(), "literal");

  // A language without a file empties keyed texts; literal texts stay.
  gm.SetLanguage("xx");
  // ReloadLanguage's result is ignored here, because no "xx" file exists and the point is the
  // emptied table.
  gm.ReloadLanguage();
  EXPECT_EQ(title->GetText(), "");
  EXPECT_EQ(window_->FindControlAs<Label>("lit")->GetText(), "literal");
}

TEST_F(AttributesTest, ElementAttributesOverrideItsClassWhateverTheirOrder) {
  // Going by the results, class "wide" gives 300 by 40. x keeps its own width 100 although it is
  // written before class, and y stacks at 40 in the VBox with the full 300, wider than the
  // 200-wide window.
  Build(R"(<VBox><Control name="x" width="100" class="wide"/><Control name="y" class="wide"/></VBox>)");
  EXPECT_EQ(window_->FindControl("x")->rect(), Rect(0, 0, 100, 40));
  EXPECT_EQ(window_->FindControl("y")->rect(), Rect(0, 40, 300, 40));
}

TEST_F(AttributesTest, AColourDefinedTwiceKeepsItsLastValue) {
  // Read from the global style loaded from kMinimalGlobalXml in SetUp; has_value guards the
  // dereference below.
  auto blue = GlobalManager::Instance().style().Color("blue");
  ASSERT_TRUE(blue.has_value());
  EXPECT_EQ(blue->argb(), 0xff006DD9u);
}

TEST_F(AttributesTest, ImageDescriptionsPaintWithDestAndCorner) {
  pkg_.WriteImage("public/dot.png", 4, 4, Qt::green);
  // The file is relative to the skin folder "main", hence "../public". The dest 10,10,14,14 puts
  // the 4 by 4 dot at x and y 10 to 13 over the black Box.
  Build(R"(<Box bkcolor="#ff000000"><Control name="d" width="50" height="50"
      bkimage="file='../public/dot.png' dest='10,10,14,14'"/></Box>)");
  QImage shot = testing::Shot(window_);
  EXPECT_EQ(shot.pixelColor(12, 12), QColor(Qt::green));
  EXPECT_EQ(shot.pixelColor(5, 5), QColor(Qt::black));
  // At x 16 the pixel is past the dest's right edge of 14, so dest is read as corners and not as a
  // width and height.
  EXPECT_EQ(shot.pixelColor(16, 12), QColor(Qt::black));
}

}  // namespace
}  // namespace vlm::kit

namespace vlm::kit {
namespace {

// QFontInfo reports the family that was actually matched, so these checks see the family resolved
// after fallback and not only the one requested.
TEST_F(AttributesTest, SystemFacesUseTheConfiguredFamilyOrFallBack) {
  auto& gm = GlobalManager::Instance();
  FontEntry regular{"system_12", "system", 12, false, false, false, true};
  FontEntry bold{"system_bold_12", "system", 12, true, false, false, false};
  FontEntry named{"plain", "DejaVu Serif", 12};

  // The "system" face is mapped per style, so the regular and the bold entry resolve to different
  // families.
  gm.SetFontFamily("system", GlobalManager::FontStyle::kRegular, "DejaVu Sans Mono");
  gm.SetFontFamily("system", GlobalManager::FontStyle::kBold, "DejaVu Serif");
  EXPECT_EQ(QFontInfo(qt::ToQFont(gm.MakeFont(regular))).family(), "DejaVu Sans Mono");
  EXPECT_EQ(QFontInfo(qt::ToQFont(gm.MakeFont(bold))).family(), "DejaVu Serif");
  EXPECT_EQ(gm.MakeFont(regular).pixelSize, 12);

  // The launcher's own family is missing (its fonts were not installed): the kit's
  // fallback takes over instead of whatever the system would pick.
  gm.SetFontFamily("system", GlobalManager::FontStyle::kRegular, "思源黑体 CN Regular");
  EXPECT_EQ(QFontInfo(qt::ToQFont(gm.MakeFont(regular))).family(), "Noto Sans CJK JP");
  // After a reset the regular system face still gets the kit's fallback family.
  gm.ResetFontFamilies();
  EXPECT_EQ(QFontInfo(qt::ToQFont(gm.MakeFont(regular))).family(), "Noto Sans CJK JP");
  // Any other face is taken as written.
  EXPECT_EQ(QFontInfo(qt::ToQFont(gm.MakeFont(named))).family(), "DejaVu Serif");

  // The anti-alias switch is applied when the font is made, showing up as the NoAntialias bit of
  // its style strategy.
  gm.SetTextAntiAlias(false);
  EXPECT_EQ(qt::ToQFont(gm.MakeFont(regular)).styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);
  gm.SetTextAntiAlias(true);
  EXPECT_EQ(qt::ToQFont(gm.MakeFont(regular)).styleStrategy() & QFont::NoAntialias, 0);
}

}  // namespace
}  // namespace vlm::kit
