/*
 * Tests ParseDisplayConfig, which reads JSON text that may hold comments into titles, links, menu
 * entries and string overrides for one language. It also tests LoadDisplayConfig, which asks for a
 * channel skin file first and then a common one. Language sections fall back to "en", and sections
 * without language keys apply to every language. A failed parse leaves every output as it was,
 * while a successful one replaces them all.
 */
#include "core/display_config.h"

#include <gtest/gtest.h>

#include "context_fixture.h"

namespace vlm::core {
namespace {

// Records what the configuration overwrites.
class RecordingStrings : public StringTable {
 public:
  // An id with no override comes back as itself.
  std::string Get(const std::string& id) const override {
    auto found = texts.find(id);
    return found == texts.end() ? id : found->second;
  }
  void Set(const std::string& id, const std::string& text) override { texts[id] = text; }
  std::map<std::string, std::string> texts;
};

// Gathers all outputs of one parse, so each call starts from empty maps and a fresh string table.
struct Parsed {
  bool ok = false;
  std::map<std::string, std::string> titles, links;
  std::vector<MenuLink> menu;
  RecordingStrings strings;
};

Parsed Parse(const std::string& text, const std::string& language) {
  Parsed p;
  p.ok = ParseDisplayConfig(text, language, &p.strings, p.titles, p.links, p.menu);
  return p;
}

std::vector<std::string> Keys(const std::vector<MenuLink>& menu) {
  std::vector<std::string> keys;
  for (const MenuLink& link : menu) keys.push_back(link.linkKey);
  return keys;
}

// Mixes good and malformed entries: a numeric override value, a non-object item, and forum entries
// missing a hot image, a name or a url. The FAQ shares its images, while its url and tooltip are
// per language.
const char* kConfig = R"({
  // comments are allowed in this hand-edited file
  "OverwriteStrings": [
    {"key": "STRING_GAME_TITLE", "value": "ヴェルモラ"},
    {"key": "STRING_BAD", "value": 5},
    "not an object",
    {"key": "STRING_OTHER", "value": "other"}
  ],
  "Titles": {
    "en": {"title_main": "Velmora", "title_sub": "The Game"},
    "ja": {"title_main": "ヴェルモラ"}
  },
  "Privacy": {"en": "https://p/en", "ja": "https://p/ja"},
  "Service": {"en": "https://s/en"},
  "Forum": {
    "en": [
      {"name": "X", "url": "https://x/", "NormalImage": "menu/x.png", "HotImage": "menu/x_h.png",
       "Tooltips": "X"},
      {"name": "NoHot", "url": "https://n/", "NormalImage": "menu/n.png"},
      {"name": "", "url": "https://e/", "NormalImage": "a", "HotImage": "b"},
      {"name": "Discord", "NormalImage": "menu/d.png", "HotImage": "menu/d_h.png"}
    ]
  },
  "FAQ": {
    "NormalImage": "menu/faq.png", "HotImage": "menu/faq_h.png",
    "en": {"url": "https://faq/en", "Tooltips": "FAQ"},
    "ja": {"url": "https://faq/ja", "Tooltips": "よくある質問"}
  }
})";

TEST(ParseDisplayConfig, ChoosesTheLanguageThenEnglish) {
  Parsed ja = Parse(kConfig, "ja");
  ASSERT_TRUE(ja.ok);
  EXPECT_EQ(ja.titles, (std::map<std::string, std::string>{{"title_main", "ヴェルモラ"}}));
  EXPECT_EQ(ja.links["Privacy"], "https://p/ja");
  EXPECT_EQ(ja.links["Service"], "https://s/en");  // no "ja" entry
  EXPECT_EQ(ja.links["FAQ"], "https://faq/ja");
  // Forum has only English entries; incomplete ones make no link at all.
  EXPECT_EQ(Keys(ja.menu), (std::vector<std::string>{"Forum_X", "Forum_Discord", "FAQ"}));
  EXPECT_EQ(ja.links.count("Forum_NoHot"), 0u);
  EXPECT_EQ(ja.links["Forum_X"], "https://x/");
  // Discord has no url yet still gets a menu entry, with an empty link.
  EXPECT_EQ(ja.links["Forum_Discord"], "");
  EXPECT_EQ(ja.menu[0].normalImage, "menu/x.png");
  EXPECT_EQ(ja.menu[0].hotImage, "menu/x_h.png");
  EXPECT_EQ(ja.menu[0].tooltip, "X");
  EXPECT_EQ(ja.menu[2].tooltip, "よくある質問");

  // No section has "fr", so every value comes from "en".
  Parsed fr = Parse(kConfig, "fr");
  EXPECT_EQ(fr.titles["title_main"], "Velmora");
  EXPECT_EQ(fr.titles["title_sub"], "The Game");
  EXPECT_EQ(fr.links["Privacy"], "https://p/en");
  EXPECT_EQ(fr.links["FAQ"], "https://faq/en");
}

TEST(ParseDisplayConfig, OverwritesOnlyWellFormedStringPairs) {
  Parsed p = Parse(kConfig, "en");
  // Only entries whose key and value are both strings reach Set.
  EXPECT_EQ(p.strings.texts, (std::map<std::string, std::string>{
                                 {"STRING_GAME_TITLE", "ヴェルモラ"}, {"STRING_OTHER", "other"}}));
}

TEST(ParseDisplayConfig, SectionsWithoutLanguagesApplyToAll) {
  Parsed p = Parse(R"({"Titles": {"title_main": "Flat"}, "Privacy": "https://flat/",
                       "FAQ": {"NormalImage": "n", "HotImage": "h", "url": "https://faq/"}})",
                   "de");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.titles["title_main"], "Flat");
  EXPECT_EQ(p.links["Privacy"], "https://flat/");
  EXPECT_EQ(p.links["FAQ"], "https://faq/");
}

TEST(ParseDisplayConfig, ABrokenTextTouchesNothing) {
  std::map<std::string, std::string> titles = {{"title_main", "old"}}, links = {{"FAQ", "old"}};
  std::vector<MenuLink> menu = {{"n", "h", "t", "FAQ"}};
  RecordingStrings strings;
  // The text stops mid-object, so parsing fails before any output is touched.
  EXPECT_FALSE(ParseDisplayConfig("{ \"Titles\": ", "en", &strings, titles, links, menu));
  EXPECT_EQ(titles.at("title_main"), "old");
  EXPECT_EQ(links.at("FAQ"), "old");
  EXPECT_EQ(menu.size(), 1u);
  // A good text replaces everything, even with no sections.
  EXPECT_TRUE(ParseDisplayConfig("{}", "en", &strings, titles, links, menu));
  EXPECT_TRUE(titles.empty() && links.empty() && menu.empty());
}

using LoadDisplayConfigTest = ContextTest;

TEST_F(LoadDisplayConfigTest, PrefersTheChannelFileAndFallsBackToTheCommonOne) {
  std::map<std::string, std::string> files;
  std::vector<std::string> asked;
  // Records every name asked for, so the lookup order can be checked; names not in files cannot be
  // read.
  ctx_.readSkinFile = [&](const std::string& name, std::string& out) {
    asked.push_back(name);
    auto found = files.find(name);
    if (found == files.end()) return false;
    out = found->second;
    return true;
  };
  RecordingStrings strings;
  ctx_.strings = &strings;
  ctx_.languageCode = "ja";

  EXPECT_FALSE(ctx_.LoadDisplayConfig());
  // The channel file is asked for first, then common_config.json; with neither readable the load
  // fails.
  EXPECT_EQ(asked, (std::vector<std::string>{"common_config_CHANNEL_JP.json",
                                             "common_config.json"}));

  files["common_config.json"] = R"({"Titles": {"en": {"title_main": "Common"}}})";
  EXPECT_TRUE(ctx_.LoadDisplayConfig());
  EXPECT_EQ(ctx_.titles["title_main"], "Common");

  files["common_config_CHANNEL_JP.json"] = R"({"Titles": {"ja": {"title_main": "JP"}},
      "OverwriteStrings": [{"key": "STRING_GAME_TITLE", "value": "JP title"}]})";
  // Once the channel file is readable it wins over the common one, and its overrides reach the
  // table in ctx_.strings.
  EXPECT_TRUE(ctx_.LoadDisplayConfig());
  EXPECT_EQ(ctx_.titles["title_main"], "JP");
  EXPECT_EQ(strings.Get("STRING_GAME_TITLE"), "JP title");

  // A broken channel file keeps what was shown before.
  files["common_config_CHANNEL_JP.json"] = "{";
  // The load fails without falling back to the common file, which would have set "Common".
  EXPECT_FALSE(ctx_.LoadDisplayConfig());
  EXPECT_EQ(ctx_.titles["title_main"], "JP");
}

}  // namespace
}  // namespace vlm::core
