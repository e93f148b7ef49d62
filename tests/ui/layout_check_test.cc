// Every layout of the skin in every language, each control showing the longest text it
// may show (formats filled with their widest values): texts fit their controls, no two
// texts run into each other, and no control leaves its parent. The suite runs once at the
// screen's own scale and once at twice that (QT_SCALE_FACTOR=2), where the text engine
// measures at the finer grid.

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/self_update.h"
#include "kit/box.h"
#include "kit/builder.h"
#include "kit/button.h"
#include "kit/global_manager.h"
#include "kit/label.h"
#include "kit/list_box.h"
#include "kit/option.h"
#include "kit/qt/qt_convert.h"
#include "kit/rich_edit.h"
#include "kit/tab_box.h"
#include "kit/window_impl_base.h"
#include "util/format.h"
#include "util/shown_numbers.h"

namespace vlm::ui {
namespace {

// Each code becomes one instance of the suite, and the generator at the end uses the code itself
// as the test name, so every entry must be a valid test-name fragment (letters, digits,
// underscores).
const std::vector<std::string> kCodes = {"en", "zh_CN", "ja", "ko", "zh_TW", "vi", "fr", "id", "it",
                                         "es", "tr",    "th", "pt_BR", "ar", "ru", "de", "pl", "ms"};

// Builds a window from a layout given as "folder/file". The part before the first '/' is the skin
// folder and the rest is the file, so "predlc/popup_skin.xml" gives "predlc" and "popup_skin.xml".
class LayoutWindow : public kit::WindowImplBase {
 public:
  explicit LayoutWindow(std::string layout) : layout_(std::move(layout)) {}
  std::string GetSkinFolder() override { return layout_.substr(0, layout_.find('/')); }
  std::string GetSkinFile() override { return layout_.substr(layout_.find('/') + 1); }
  // Every checked layout runs under one fixed class name, whatever file it was built from.
  std::string GetWindowClassName() const override { return "LayoutCheck"; }

 private:
  std::string layout_;
};

// The widest values the launcher's formats are filled with, in the language's way.
struct Widest {
  // The number style follows the language code, so digit grouping and decimal marks in every
  // filled format match what that language shows.
  explicit Widest(const std::string& code) : style(util::NumberStyleFor(code)) {}
  util::NumberStyle style;
  // The two raw values are one below 2^40 and 2^30. The trailing comments give what they print as
  // in the shown style.
  std::string Size() const { return util::ShownSize(1099511627775ULL, style); }    // "1024.00GB"
  std::string Speed() const { return util::ShownSpeed(1073741823ULL, style); }     // "1024.00MB/s"
  std::string Sizes() const { return "(" + Size() + "/" + Size() + ")"; }
  // A two-decimal percent followed by "(size/size)", both sizes at their widest.
  std::string PercentLine() const { return util::ShownPercent(100.0, 2, style) + " " + Sizes(); }
  // The corner figure is the same 100 percent with no decimals.
  std::string Corner() const { return util::ShownPercent(100.0, 0, style); }
  static std::string Duration() { return "999:59:59"; }
  static std::string Version() { return "999.99.99999"; }
};

// Looks the key up in whatever language GlobalManager holds at call time, which SetUp switches per
// instance.
std::string Text(const std::string& key) { return kit::GlobalManager::Instance().GetText(key); }
// Puts `value` in place of both "%ls" and "%s", and of "{p2}", and puts "C:" in place of "{p1}".
// For a template "Free: %s" and a value v, the result is "Free: v".
std::string Fill(const std::string& key, const std::string& value) {
  return util::FillTemplate(Text(key), {{"%ls", value}, {"%s", value}, {"{p1}", "C:"}, {"{p2}", value}});
}
// Turns keys into texts of the current language, in the given order.
std::vector<std::string> Keys(std::initializer_list<const char*> keys) {
  std::vector<std::string> out;
  for (const char* k : keys) out.push_back(Text(k));
  return out;
}

using Texts = std::function<std::vector<std::string>(const Widest&)>;

// What the launcher's code puts into a control (controls with a `textid` of their own
// and nothing set by code need no row). The check uses the widest of each row.
struct TextRow {
  // Compared against the layout argument of FillTexts, so it must be spelled exactly as the
  // callers pass it.
  const char* layout;  // the layout file that holds the control
  const char* name;
  // Called with the language's Widest; its results are the candidates from which ShowWidest picks.
  Texts texts;
};

// The table is built once. The lambdas call Text only when run, so each language's texts are read
// during that language's instance, not when the table is made.
const std::vector<TextRow>& TextRows() {
  static const std::vector<TextRow> rows = {
      {"main/skin.xml", "text_version", [](const Widest& w) { return std::vector<std::string>{Widest::Version()}; }},
      {"main/skin.xml", "btn_game",
       [](const Widest&) {
         // Every label the game button can carry; only the widest is shown and checked.
         return Keys({"STRING_GET_GAME", "STRING_START_GAME", "STRING_UPDATE_GAME", "STRING_DOWNLOAD_CONTINUE",
                      "STRING_DLC_PAUSED"});
       }},
      {"main/tab_asset_setup.xml", "text_set_path",
       [](const Widest&) { return std::vector<std::string>{"/home/player/Games/Velmora Game/with/a/long/folder/name"}; }},
      {"main/tab_asset_download.xml", "text_download_info",
       [](const Widest& w) {
         // Both download lines get the same widest percent line, so the longer template decides.
         return std::vector<std::string>{Fill("STRING_DOWNLOAD_ASSET", w.PercentLine()),
                                         Fill("STRING_DOWNLOAD_LAUNCHER", w.PercentLine())};
       }},
      {"main/tab_asset_download.xml", "text_download_time",
       [](const Widest&) {
         // The remaining time and the waiting notice share this control, so both compete.
         return std::vector<std::string>{Fill("STRING_DOWNLOAD_TIME", Widest::Duration()), Text("STRING_RESOURCE_WAITING")};
       }},
      {"main/tab_asset_download.xml", "text_download_speed",
       [](const Widest& w) { return std::vector<std::string>{Fill("STRING_DOWNLOAD_SPEED", w.Speed())}; }},
      {"main/tab_asset_check.xml", "text_check_asset",
       [](const Widest&) { return std::vector<std::string>{"(65535/65535)"}; }},
      {"main/tab_predlc_before.xml", "text_info", [](const Widest&) { return Keys({"STRING_PREDLC_BEFORE", "STRING_PREDLC_CONTINUE"}); }},
      {"main/tab_predlc_download.xml", "text_title",
       [](const Widest&) {
         // Titles are measured with the trailing dots they are shown with.
         return std::vector<std::string>{Text("STRING_PREDLC_DOWNLOAD") + "...", Text("STRING_CHECK_ASSET") + "...",
                                         Text("STRING_PREDLC_PAUSE")};
       }},
      {"main/tab_predlc_download.xml", "text_info", [](const Widest& w) { return std::vector<std::string>{w.Corner()}; }},
      {"predlc/popup_skin.xml", "text_dlc_size", [](const Widest& w) { return std::vector<std::string>{w.Sizes()}; }},
      {"predlc/popup_skin.xml", "text_dlc_time", [](const Widest&) { return std::vector<std::string>{Widest::Duration()}; }},
      {"predlc/popup_skin.xml", "text_dlc_speed", [](const Widest& w) { return std::vector<std::string>{w.Speed()}; }},
      {"predlc/skin.xml", "text_size_value", [](const Widest& w) { return std::vector<std::string>{w.Size()}; }},
      {"predlc/skin.xml", "text_space_value", [](const Widest& w) { return std::vector<std::string>{w.Size()}; }},
      {"setup/skin.xml", "text_set_path",
       [](const Widest&) { return std::vector<std::string>{"/home/player/Games/Velmora Game/with/a/long/folder/name"}; }},
      {"setup/skin.xml", "lable_need_space", [](const Widest& w) { return std::vector<std::string>{Fill("STRING_INSTALL_NEED_SPACE", w.Size())}; }},
      {"setup/skin.xml", "lable_free_space", [](const Widest& w) { return std::vector<std::string>{Fill("STRING_INSTALL_FREE_SPACE", w.Size())}; }},
      {"msgbox/skin.xml", "title", [](const Widest&) { return Keys({"STRING_NOTICE", "STRING_ERROR_NOTICE", "STRING_UPDATE_NOTICE"}); }},
      {"msgbox/skin.xml", "content",
       [](const Widest& w) {
         // All notices the content area can carry; the two disk-space ones are added filled with
         // the widest size.
         auto texts = Keys({"STRING_ERROR_INVALID_GAME_PATH", "STRING_ERROR_INVALID_DISKSPACE", "STRING_ERROR_CHECK_GAME_FAILED",
                            "STRING_ERROR_UPDATE", "STRING_ERROR_EXCEED_MAX_GAME_INSTANCE", "STRING_UPDATE_LAUNCHER",
                            "STRING_CLOSE_CONFIRM_FOR_DOWNLOAD", "STRING_ERROR_DLC_OCCUPIED", "STRING_ERROR_DLC_LAST",
                            "STRING_ERROR_DLC_OUTDATED", "STRING_ERROR_DLC_FIRST", "STRING_ERROR_DLC_CLOSE"});
         texts.push_back(Fill("STRING_ERROR_NEED_DISKSPACE", w.Size()));
         texts.push_back(Fill("STRING_ERROR_NEED_DISKSPACE_R", w.Size()));
         return texts;
       }},
      {"msgbox/skin.xml", "detail",
       [](const Widest&) {
         // A single long text with no spaces, checked at full length in the detail area.
         return std::vector<std::string>{"https://cdn-02.velmora.example/10077_2_0/KORV_Data/StreamingAssets/characters_0042.bundle"};
       }},
      {"msgbox/skin.xml", "btn_yes", [](const Widest&) { return Keys({"STRING_CONFIRM", "STRING_ERROR_RETRY", "STRING_DOWNLOAD_CONTINUE"}); }},
      {"msgbox/skin.xml", "btn_no", [](const Widest&) { return Keys({"STRING_CANCEL", "STRING_NOTIFYTRAY_EXIT"}); }},
      {"optionsbox/skin.xml", "content", [](const Widest&) { return Keys({"STRING_SHUT_OPTION_NOTICE"}); }},
      {"optionsbox/skin.xml", "btn_ok", [](const Widest&) { return Keys({"STRING_CONFIRM"}); }},
      {"setting/tab_label.xml", "tab_name", [](const Widest&) { return Keys({"STRING_TAB_NORMAL", "STRING_TAB_RESOURCE", "STRING_TAB_VERSION"}); }},
      {"setting/tab_page1.xml", "text_game_path",
       [](const Widest&) { return std::vector<std::string>{"/home/player/Games/Velmora Game/with/a/long/folder/name"}; }},
      {"setting/tab_page2.xml", "label_launcher_version", [](const Widest&) { return std::vector<std::string>{Fill("STRING_VERSION_LABEL", Widest::Version())}; }},
      {"setting/tab_page2.xml", "label_game_version", [](const Widest&) { return std::vector<std::string>{Fill("STRING_VERSION_LABEL", Widest::Version())}; }},
  };
  return rows;
}

// Where the design wants a shortened text (a folder path); everywhere else a text that
// does not fit is a finding.
bool EllipsisWanted(const kit::Control* c) {
  // Matched by name alone, so a control with either name in any layout may be shortened.
  return c->name() == "text_set_path" || c->name() == "text_game_path";
}

// A label takes the widest text of its row; measured in its own font.
void ShowWidest(kit::Label* label, const std::vector<std::string>& texts) {
  // Measures each candidate in the label's own font, taking the widest of its lines. For "Start"
  // and "Continue download", the second wins. Ties keep the earlier text because of the strict
  // '>'. An empty list leaves the label with an empty text, which Check then skips.
  QFontMetricsF fm(kit::qt::ToQFont(label->font()));
  std::string widest;
  qreal best = -1;
  for (const auto& t : texts) {
    qreal w = 0;
    for (const QString& line : QString::fromStdString(t).split('\n')) w = std::max(w, fm.horizontalAdvance(line));
    if (w > best) best = w, widest = t;
  }
  label->SetText(widest);
}

// For each row of this layout, finds the named control under `scope`, or takes `scope` itself when
// it bears the name. A row whose control is absent or not a Label is passed over without a
// finding.
void FillTexts(kit::Control* scope, const std::string& layout, const Widest& w) {
  for (const TextRow& row : TextRows()) {
    if (layout != row.layout) continue;
    // A scope that is not a box has no children to search.
    kit::Box* box = scope->AsBox();
    kit::Control* c = box ? box->FindSubControl(row.name) : nullptr;
    if (!c && scope->name() == row.name) c = scope;
    if (auto* label = dynamic_cast<kit::Label*>(c)) ShowWidest(label, row.texts(w));
  }
}

// True only when `a` is a strict ancestor of `b`; a control is not its own ancestor.
bool IsAncestor(const kit::Control* a, const kit::Control* b) {
  for (const kit::Control* p = b->parent(); p; p = p->parent())
    if (p == a) return true;
  return false;
}

// A control's name, or its type when unnamed, plus for labels up to 40 characters of text with
// line breaks flattened.
std::string Describe(const kit::Control* c) {
  std::string name = c->name().empty() ? c->GetType() : c->name();
  if (auto* l = dynamic_cast<const kit::Label*>(c)) {
    QString text = QString::fromStdString(l->GetText()).replace('\n', ' ');
    if (text.size() > 40) text = text.left(40) + "...";
    name += " \"" + text.toStdString() + "\"";
  }
  return name;
}

// Written as "x,y widthxheight".
std::string RectText(const kit::Rect& r) {
  std::ostringstream o;
  o << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
  return o.str();
}

// Where a one-line text's glyphs land (marks above and below included), else its lines.
kit::Rect InkRect(const kit::Label* label) {
  // Multi-line labels and empty boxes return the text rectangle as it is; only a single line is
  // widened to its glyphs.
  kit::Rect box = label->TextRect();
  if (!label->singleLine() || box.isEmpty()) return box;
  QFontMetricsF fm(kit::qt::ToQFont(label->font()));
  QString text = QString::fromStdString(label->GetText());
  if (text.contains('\n')) return box;
  // Qt centres the line box (its ascent and descent) and draws from its baseline.
  qreal baseline = box.top() + (box.height() - fm.height()) / 2 + fm.ascent();
  // Its top is relative to the baseline, so a glyph 14 pixels tall above it starts at 31 - 14 =
  // 17.
  QRectF ink = fm.tightBoundingRect(text);
  // floor on the top and ceil on the height round outward, so partly covered pixels count as ink.
  kit::Rect inkRect(box.left(), static_cast<int>(std::floor(baseline + ink.top())), box.width(),
                static_cast<int>(std::ceil(ink.height())));
  // The union keeps the line box and any glyphs that reach above or below it.
  return box.united(inkRect);
}

// The scrolled list a control lies in, if any: what is outside its view is not shown.
const kit::ListBox* ScrolledIn(const kit::Control* c) {
  // Stops at the nearest list, so with nested lists only the innermost one clips.
  for (const kit::Control* p = c->parent(); p; p = p->parent())
    if (auto* list = dynamic_cast<const kit::ListBox*>(p)) return list;
  return nullptr;
}

// Two areas meet on screen: inside one scrolled list they move together; across lists
// only what each list shows counts.
bool Meet(const kit::Control* a, kit::Rect ra, const kit::Control* b, kit::Rect rb) {
  const kit::ListBox* la = ScrolledIn(a);
  const kit::ListBox* lb = ScrolledIn(b);
  // Areas in the same list, or in none, are compared unclipped; only across lists is each cut to
  // its own list's rectangle.
  if (la != lb) {
    if (la) ra = ra.intersected(la->rect());
    if (lb) rb = rb.intersected(lb->rect());
  }
  return ra.intersects(rb);
}

// The findings of one built window.
std::vector<std::string> Check(kit::Window* window) {
  std::vector<std::string> findings;
  // Rectangles are read below, so layout must be computed first.
  window->EnsureLayout();
  std::vector<kit::Control*> shown;
  window->ForEachControl([&](kit::Control* c) {
    // Hidden controls and those with an empty rectangle take part in neither the bounds checks nor
    // the overlap checks.
    if (c->IsVisibleInTree() && !c->rect().isEmpty()) shown.push_back(c);
  });
  std::vector<kit::Label*> texts;
  for (kit::Control* c : shown) {
    // A control leaves its parent. A scrolled list moves its children along its length.
    if (kit::Box* p = c->parent(); p && !p->rect().isEmpty()) {
      kit::Rect inner = p->rect();
      const kit::Rect r = c->rect();
      // A list's children are held to its sides only; running past its top or bottom is scrolling,
      // not a finding.
      bool scrolls = dynamic_cast<kit::ListBox*>(p) != nullptr;
      bool outside = r.left() < inner.left() || r.right() > inner.right() ||
                     (!scrolls && (r.top() < inner.top() || r.bottom() > inner.bottom()));
      if (outside)
        findings.push_back(Describe(c) + " " + RectText(r) + " leaves " + Describe(p) + " " + RectText(inner));
    }
    auto* label = dynamic_cast<kit::Label*>(c);
    // RichEdit passes the Label cast, so it is excluded explicitly; labels with no text have
    // nothing to measure.
    if (!label || label->GetText().empty() || dynamic_cast<kit::RichEdit*>(c)) continue;
    texts.push_back(label);
    // The text's measured extent against the control, less its text padding.
    kit::Rect room = label->rect().marginsRemoved(label->PlacedTextPadding());
    kit::Rect need = label->TextRect();
    const bool elided = label->Elided();  // its text box is clipped to the room then
    // An elided label counts as too wide even though its clipped text box fits the room.
    const bool wide = elided || need.width() > room.width();
    if (elided) {
      // Shortening is accepted only for the path controls, and only when the tooltip carries the
      // whole text.
      if (!EllipsisWanted(label))
        findings.push_back(Describe(label) + " is cut short with an ellipsis");
      else if (label->TooltipText() != label->GetText())
        findings.push_back(Describe(label) + " is shortened without the whole text as its tooltip");
    } else if (wide) {
      findings.push_back(Describe(label) + " needs width " + std::to_string(need.width()) + ", has " +
                         std::to_string(room.width()));
    }
    kit::Rect ink = InkRect(label);
    // Fails when the text box is taller than the room, or when the glyphs rise above or drop below
    // the label's own rectangle.
    if (need.height() > room.height() || ink.top() < label->rect().top() || ink.bottom() > label->rect().bottom())
      findings.push_back(Describe(label) + " needs height " + std::to_string(ink.height()) + " (" + RectText(ink) +
                         "), has " + RectText(label->rect()));
  }
  // Two texts, or a text and a button, on the same pixels.
  for (size_t i = 0; i < texts.size(); ++i) {
    // Each pair is tested once (j > i). A label and one of its descendants never count as
    // overlapping.
    kit::Rect a = InkRect(texts[i]);
    for (size_t j = i + 1; j < texts.size(); ++j) {
      if (IsAncestor(texts[i], texts[j]) || IsAncestor(texts[j], texts[i])) continue;
      if (Meet(texts[i], a, texts[j], InkRect(texts[j])))
        findings.push_back(Describe(texts[i]) + " " + RectText(a) + " overlaps " + Describe(texts[j]) + " " +
                           RectText(InkRect(texts[j])));
    }
    for (kit::Control* c : shown) {
      // Only buttons are compared here, and never a button that contains the text or lies inside
      // it.
      if (c == texts[i] || !dynamic_cast<kit::Button*>(c) || IsAncestor(c, texts[i]) || IsAncestor(texts[i], c))
        continue;
      if (dynamic_cast<kit::Label*>(c) && !static_cast<kit::Label*>(c)->GetText().empty()) continue;  // seen above
      if (Meet(texts[i], a, c, c->rect()))
        findings.push_back(Describe(texts[i]) + " " + RectText(a) + " runs into " + Describe(c) + " " + RectText(c->rect()));
    }
  }
  return findings;
}

// The display configuration's titles, as the launcher shows them.
void ShowTitles(kit::Window* main, const std::string& code) {
  std::string json;
  auto& gm = kit::GlobalManager::Instance();
  // A read failure ends only this helper; the caller goes on filling texts.
  ASSERT_TRUE(gm.ReadFile(gm.ThemePath("common_config_CHANNEL_JP.json"), json));
  QJsonObject titles = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object().value("Titles").toObject();
  QJsonObject mine = titles.value(QString::fromStdString(code)).toObject();
  if (mine.isEmpty()) mine = titles.value("en").toObject();
  for (const char* name : {"text_title_main", "text_title_sub"})
    if (auto* l = main->FindControlAs<kit::Label>(name)) {
      // mid(5) drops "text_", so control "text_title_main" reads key "title_main".
      l->SetText(mine.value(QString(name).mid(5)).toString().toStdString());
      l->SetVisible(!l->GetText().empty());  // as the main window does
    }
  // The window title is always the same word, in every language.
  if (auto* l = main->FindControlAs<kit::Label>("wnd_title")) l->SetText("VELMORA");
}

// The parameter is the language code; gtest builds a fresh fixture for each instance, so findings_
// starts empty per language.
class LayoutCheck : public ::testing::TestWithParam<std::string> {
 protected:
  // Runs once for the suite. It registers every launcher font file and then maps the "system" and
  // "button" faces to entries of core::kLauncherFonts.
  static void SetUpTestSuite() {
    // The launcher's own fonts, as the launcher sets them after installing them.
    auto& gm = kit::GlobalManager::Instance();
    for (const auto& font : core::kLauncherFonts)
      kit::GlobalManager::AddFontFile(std::string(VLM_FONT_FILES_DIR) + "/" + font.fileName);
    for (const char* face : {"system", "button"}) {
      // Regular and italic share the family at index 2; bold takes index 3.
      gm.SetFontFamily(face, kit::GlobalManager::FontStyle::kRegular, core::kLauncherFonts[2].familyName);
      gm.SetFontFamily(face, kit::GlobalManager::FontStyle::kBold, core::kLauncherFonts[3].familyName);
      gm.SetFontFamily(face, kit::GlobalManager::FontStyle::kItalic, core::kLauncherFonts[2].familyName);
    }
  }
  void SetUp() override {
    auto& gm = kit::GlobalManager::Instance();
    gm.SetLanguage(GetParam());
    // A language that fails to load stops the instance before any window is built.
    ASSERT_TRUE(gm.ReloadLanguage());
  }
  void TearDown() override {
    auto& gm = kit::GlobalManager::Instance();
    // Back to "en", so whatever runs next in the process does not inherit this instance's
    // language; the reload's result is not checked.
    gm.SetLanguage("en");
    gm.ReloadLanguage();
  }

  // Builds a window, lets `fill` put pages and texts in, and records what the check finds
  // under the name of each state.
  void CheckWindow(const std::string& layout, const std::function<void(kit::Window*, const std::string&)>& states) {
    // The window is built from the layout before `states` can fill and record it.
    auto* window = new LayoutWindow(layout);
    ASSERT_TRUE(window->CreateWindow(nullptr)) << layout;
    states(window, layout);
    delete window;
  }
  // Each finding is prefixed with the state it was seen in, such as a tab page path.
  void Record(const std::string& what, kit::Window* window) {
    for (const std::string& f : Check(window)) findings_.push_back(what + ": " + f);
  }
  std::string Scale() const {
    // The device pixel ratio as a percentage, e.g. 2.0 gives "200%".
    return std::to_string(qRound(qGuiApp->devicePixelRatio() * 100)) + "%";
  }

  // Gathers findings from all windows of one language, so the test reports them together at the
  // end.
  std::vector<std::string> findings_;
};

TEST_P(LayoutCheck, EveryLayoutFitsItsTexts) {
  const std::string code = GetParam();
  const Widest widest(code);

  // The main window gets its titles and texts first, then each tab strip's pages.
  CheckWindow("main/skin.xml", [&](kit::Window* main, const std::string& layout) {
    ShowTitles(main, code);
    FillTexts(main->root(), layout, widest);
    struct Strip {
      const char* tabs;
      std::vector<const char*> pages;
    };
    for (const Strip& strip : {Strip{"tab_assets", {"main/tab_asset_none.xml", "main/tab_asset_setup.xml",
                                                     "main/tab_asset_download.xml", "main/tab_asset_check.xml"}},
                               Strip{"tab_predlc", {"main/tab_predlc_none.xml", "main/tab_predlc_before.xml",
                                                     "main/tab_predlc_download.xml", "main/tab_predlc_finish.xml"}}}) {
      auto* tabs = main->FindControlAs<kit::TabBox>(strip.tabs);
      ASSERT_NE(tabs, nullptr);
      for (const char* page : strip.pages) {
        auto built = kit::BuildLayoutAs<kit::Box>(page);
        ASSERT_NE(built, nullptr) << page;
        // Naming the page after its file makes Describe show the path for an unnamed page root.
        built->SetName(page);
        // Texts go in while `built` is still held here; after the move into the tabs it is empty.
        FillTexts(built.get(), page, widest);
        tabs->Add(std::move(built));
      }
      for (size_t i = 0; i < strip.pages.size(); ++i) {
        // Selecting page i shows that page only, so each page's findings are recorded under its
        // own name.
        tabs->SelectItem(static_cast<int>(i));
        Record(strip.pages[i], main);
      }
    }
  });

  CheckWindow("setting/skin.xml", [&](kit::Window* w, const std::string& layout) {
    FillTexts(w->root(), layout, widest);
    auto* labels = w->FindControlAs<kit::ListBox>("setting_btns");
    auto* pages = w->FindControlAs<kit::ListBox>("setting_pages");
    ASSERT_TRUE(labels && pages);
    const char* tabKeys[] = {"STRING_TAB_NORMAL", "STRING_TAB_RESOURCE", "STRING_TAB_VERSION"};
    for (int i = 0; i < 3; ++i) {
      auto label = kit::BuildLayoutAs<kit::ListContainerElement>("setting/tab_label.xml");
      ASSERT_NE(label, nullptr);
      // Each tab label gets its own key rather than the row's widest, so every label is checked
      // with its real text.
      if (auto* name = dynamic_cast<kit::Label*>(label->FindSubControl("tab_name"))) name->SetText(Text(tabKeys[i]));
      labels->Add(std::move(label));
      // Page files are numbered from 0, giving tab_page0.xml to tab_page2.xml.
      std::string file = "setting/tab_page" + std::to_string(i) + ".xml";
      auto page = kit::BuildLayoutAs<kit::ListContainerElement>(file);
      ASSERT_NE(page, nullptr) << file;
      FillTexts(page.get(), file, widest);
      // The language list shows whenever there is more than one language to offer.
      if (auto* languages = page->FindSubControl("vbox_set_language")) languages->SetVisible(true);
      pages->Add(std::move(page));
    }
    // Recorded once, with all three labels and pages added.
    Record("setting/skin.xml", w);
  });

  CheckWindow("optionsbox/skin.xml", [&](kit::Window* w, const std::string& layout) {
    // Set to the size the dialog dialogs use, so the box is checked at that size.
    w->Resize(kit::Size(1340, 750));
    FillTexts(w->root(), layout, widest);
    auto* list = w->FindControlAs<kit::Box>("option_vlist");
    ASSERT_NE(list, nullptr);
    for (const char* key : {"STRING_SHUT_OPTION_TRAYICON", "STRING_SHUT_OPTION_EXIT"}) {
      auto option = std::make_unique<kit::Option>();
      // The options share the list's resource folder, so their "btn_radio" class finds the same
      // images as the list's own controls.
      option->SetResourceDir(list->resourceDir());
      option->ApplyClass("btn_radio");
      // Only the text id is set; the option reads its text from the current language.
      option->SetTextId(key);
      list->Add(std::move(option));
    }
    Record(layout, w);
  });

  // The four dialogs are built and checked in the same way, one window each.
  for (const char* layout : {"msgbox/skin.xml", "setup/skin.xml", "predlc/skin.xml", "predlc/popup_skin.xml"}) {
    CheckWindow(layout, [&](kit::Window* w, const std::string& name) {
      // A dialog covers the main window and dims it; its card sits in the middle.
      if (name != "predlc/popup_skin.xml") w->Resize(kit::Size(1340, 750));
      FillTexts(w->root(), name, widest);
      Record(name, w);
    });
  }

  std::string all;
  for (const auto& f : findings_) all += "\n  " + f;
  // One failure per language, listing every finding with the language code and the scale it was
  // found at.
  EXPECT_TRUE(findings_.empty()) << code << " at " << Scale() << ", " << findings_.size() << " findings:" << all;
}

// The language code is the instance name, so a failing layout shows up as, for example,
// AllLanguages/LayoutCheck.EveryLayoutFitsItsTexts/ja.
INSTANTIATE_TEST_SUITE_P(AllLanguages, LayoutCheck, ::testing::ValuesIn(kCodes),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace vlm::ui
