/*
 * Tests the parsing of language files, one key = value entry per line, through a table of
 * single-line cases run as a parameterised suite. It then checks lookups of unknown keys, that a
 * reload replaces the table, overrides included, and that GlobalManager ends with an empty table
 * when the chosen language has no file.
 */
#include <gtest/gtest.h>

#include "kit/global_manager.h"
#include "kit/language_strings.h"
#include "test_package.h"

namespace vlm::kit {
namespace {

// value is compared only when present is true, so cases that expect no entry leave it as an empty
// string.
struct LineCase {
  const char* label;
  std::string text;
  const char* key;
  bool present;
  const char* value;
};

class LanguageLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LanguageLineTest, ParsesOneLine) {
  const LineCase& c = GetParam();
  LanguageStrings strings;
  strings.Load(c.text);
  EXPECT_EQ(strings.Has(c.key), c.present) << c.label;
  if (c.present) {
    EXPECT_EQ(strings.Get(c.key), c.value) << c.label;
  }
}

// Test names are made from the index, because the labels contain spaces and gtest allows only
// letters, digits and underscores in them; the label shows up in failure messages.
INSTANTIATE_TEST_SUITE_P(
    Lines, LanguageLineTest,
    ::testing::Values(
        LineCase{"plain", "STRING_A = Hello\n", "STRING_A", true, "Hello"},
        LineCase{"spaces and tabs around key and value are dropped", "  STRING_A\t=   Hello World  \n",
                 "STRING_A", true, "Hello World"},
        LineCase{"two equals signs define nothing", "STRING_A = a = b\n", "STRING_A", false, ""},
        LineCase{"no equals sign", "STRING_A Hello\n", "STRING_A", false, ""},
        LineCase{"comment line", ";STRING_A = Hello\n", "STRING_A", false, ""},
        LineCase{"indented comment is still a comment", "   ; STRING_A = Hello\n", "STRING_A", false, ""},
        LineCase{"key with a semicolon is ignored", "STRING;A = Hello\n", "STRING;A", false, ""},
        LineCase{"carriage return of CRLF files is trimmed", "STRING_A = Hello\r\n", "STRING_A", true, "Hello"},
        LineCase{"empty value is an entry", "STRING_A =\n", "STRING_A", true, ""},
        LineCase{"last line without a line feed", "X = 1\nSTRING_A = end", "STRING_A", true, "end"},
        LineCase{"escaped line breaks become real ones", "STRING_A = one\\ntwo\\rthree\n", "STRING_A", true,
                 "one\ntwo\rthree"},
        LineCase{"a byte-order mark spoils a key on the first line", "\xEF\xBB\xBFSTRING_A = Hello\n",
                 "STRING_A", false, ""},
        LineCase{"a byte-order mark before a comment is harmless",
                 "\xEF\xBB\xBF; zh_CN\nSTRING_A = \xE4\xBD\xA0\xE5\xA5\xBD\n", "STRING_A", true,
                 "\xE4\xBD\xA0\xE5\xA5\xBD"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return "case" + std::to_string(info.index); });

// A lookup miss is not an error: Get gives an empty string.
TEST(LanguageStrings, UnknownKeyGivesEmptyText) {
  LanguageStrings strings;
  strings.Load("STRING_A = a\n");
  EXPECT_EQ(strings.Get("STRING_RESOURCE_REPAIR_TIP"), "");
}

// A second Load drops everything before it, including values added with Set.
TEST(LanguageStrings, ReloadReplacesTheWholeTable) {
  LanguageStrings strings;
  strings.Load("STRING_A = a\nSTRING_B = b\n");
  strings.Set("STRING_C", "override");
  strings.Load("STRING_A = z\n");
  EXPECT_EQ(strings.Get("STRING_A"), "z");
  EXPECT_FALSE(strings.Has("STRING_B"));
  EXPECT_FALSE(strings.Has("STRING_C"));
}

// Uses the GlobalManager singleton on a freshly installed package, so the English text is known to
// be loaded before the switch.
TEST(LanguageStrings, MissingLanguageFileLeavesTheTableEmpty) {
  testing::TestPackage pkg;
  pkg.WriteTheme("global.xml", testing::kMinimalGlobalXml);
  pkg.Write("resources/lang/en.ini", "STRING_A = English\n");
  pkg.Install("en");
  auto& gm = GlobalManager::Instance();
  EXPECT_EQ(gm.GetText("STRING_A"), "English");
  gm.SetLanguage("xx");
  // ReloadLanguage reports false for a missing file, yet still clears the table rather than
  // keeping English.
  EXPECT_FALSE(gm.ReloadLanguage());
  EXPECT_EQ(gm.GetText("STRING_A"), "");
  EXPECT_EQ(gm.strings().size(), 0u);
}

}  // namespace
}  // namespace vlm::kit
