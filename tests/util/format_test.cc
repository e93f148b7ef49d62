/*
 * Checks the text formatting helpers with table-driven cases: fixed-width durations and sizes,
 * language-aware shown numbers, UTC date and time shapes, printf-style formatting, placeholder
 * filling and percent-encoding. Each row is fed to one function, and its input is streamed into
 * the failure message so a failing row can be found.
 */
#include "util/format.h"
#include "util/shown_numbers.h"

#include <gtest/gtest.h>

#include <regex>

namespace vlm::util {
namespace {

TEST(FormatTest, Duration) {
  struct Case {
    int64_t seconds;
    const char* text;
  };
  // Hours do not wrap at a day and may take more than two digits (360000 s is 100 h), and a
  // negative count is shown as zero.
  const Case cases[] = {{0, "00:00:00"},       {59, "00:00:59"},   {3661, "01:01:01"},
                        {86399, "23:59:59"},   {90000, "25:00:00"}, {360000, "100:00:00"},
                        {-5, "00:00:00"}};
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

TEST(FormatTest, Size) {
  struct Case {
    uint64_t bytes;
    const char* text;
  };
  // The unit changes at each power of 1024, so 1048575 bytes is still KB (1024.00KB) while 1048576
  // becomes 1.00M. The number has two decimals and is padded to five characters: 1536 / 1024 = 1.5
  // gets a leading blank, while 1024.00 and 123.00 already fill the width and get none.
  const Case cases[] = {
      {0, " 0.00KB"},
      {1536, " 1.50KB"},
      {1048575, "1024.00KB"},
      {1048576, " 1.00M"},
      {1073741823, "1024.00M"},
      {1073741824, " 1.00G"},
      {4294967296ULL, " 4.00G"},
      {123ULL << 30, "123.00G"},
      // The quotient in single precision rounds down where double would give 1.01G.
      {1079110534, " 1.00G"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

TEST(FormatTest, ShownNumbersFollowTheLanguage) {
  const std::string nbsp = "\u00a0";
  struct Case {
    const char* language;
    uint64_t bytes;
    double percent;
    std::string size, speed, percent2, percent0;
  };
  // Rows pin per-language rules: comma decimals for de, fr, tr and pt_BR, a no-break space before
  // the sign for de and fr, the sign in front for tr, and isolate marks around the Arabic percent.
  // For example, 1288490189 / 1024^3 rounds to 1.20GB, 8.7449 gives 8.74 at two digits and 9 at
  // none, and 99.999 rounds up to 100,00.
  const Case cases[] = {
      {"en", 1288490189, 24.0, "1.20GB", "1.20GB/s", "24.00%", "24%"},
      {"ja", 1536, 8.7449, "1.50KB", "1.50KB/s", "8.74%", "9%"},
      {"ar", 9500000, 22.33, "9.06MB", "9.06MB/s", "\u206622.33%\u2069", "\u206622%\u2069"},
      {"de", 9500000, 22.33, "9,06MB", "9,06MB/s", "22,33" + nbsp + "%", "22" + nbsp + "%"},
      {"fr", 0, 100.0, "0,00KB", "0,00KB/s", "100,00" + nbsp + "%", "100" + nbsp + "%"},
      {"tr", 1048576, 5.5, "1,00MB", "1,00MB/s", "%5,50", "%6"},
      {"pt_BR", 1073741823, 99.999, "1024,00MB", "1024,00MB/s", "100,00%", "100%"},
      {"th", 4294967296ULL, 0.0, "4.00GB", "4.00GB/s", "0.00%", "0%"},
  };
  for (const auto& c : cases) {
    NumberStyle style = NumberStyleFor(c.language);
    EXPECT_EQ(ShownSize(c.bytes, style), c.size) << c.language;
    // The speed text is the size text followed by "/s".
    EXPECT_EQ(ShownSpeed(c.bytes, style), c.speed) << c.language;
    EXPECT_EQ(ShownPercent(c.percent, 2, style), c.percent2) << c.language;
    EXPECT_EQ(ShownPercent(c.percent, 0, style), c.percent0) << c.language;
    // Shown texts carry no padding of any kind.
    EXPECT_EQ(ShownSize(c.bytes, style).find(' '), std::string::npos) << c.language;
  }
}

TEST(FormatTest, UtcDateAndTimeShapes) {
  std::string date, time;
  // The clock's value cannot be known here, so only the shapes are checked: the hour is limited to
  // 00 to 23, and minutes and seconds to 00 to 59.
  UtcDateAndTime(date, time);
  EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d{2}-\d{2})"))) << date;
  EXPECT_TRUE(std::regex_match(time, std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-5]\d)"))) << time;
}

TEST(FormatTest, Printf) {
  EXPECT_EQ(Printf("%s %d %5.2fG", "free", 4, 4.0), "free 4  4.00G");
  // A 5000-character result shows that the output is not cut to a small fixed buffer.
  EXPECT_EQ(Printf("%s", std::string(5000, 'x').c_str()).size(), 5000u);
}

TEST(FillTemplateTest, ReplacesOnlyTheNamedPlaceholders) {
  struct Case {
    const char* pattern;
    std::map<std::string, std::string> values;
    const char* out;
  };
  // Keys are matched as literal text and every occurrence is replaced. Text that matches no key,
  // such as an unclosed brace or an empty pattern, passes through unchanged.
  const Case cases[] = {
      {"Need {p2} free on {p1}:", {{"{p1}", "/home"}, {"{p2}", " 4.00G"}},
       "Need  4.00G free on /home:"},
      {"{p1}{p1}", {{"{p1}", "x"}}, "xx"},
      // Printf directives that are not listed stay literal text.
      {"%ls needed, %s %n %d %%", {{"%ls", " 4.00G"}}, " 4.00G needed, %s %n %d %%"},
      // Inserted values are never expanded again.
      {"{p1} and {p2}", {{"{p1}", "{p2}"}, {"{p2}", "B"}}, "{p2} and B"},
      {"no placeholders", {{"{p1}", "x"}}, "no placeholders"},
      {"{p1", {{"{p1}", "x"}}, "{p1"},
      {"", {{"{p1}", "x"}}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FillTemplate(c.pattern, c.values), c.out) << c.pattern;
}

TEST(PercentEncodeTest, KeepsOnlyUnreservedCharacters) {
  struct Case {
    std::string in, out;
  };
  // Only letters, digits and - . _ ~ are kept. Every other byte, including NUL and each byte of a
  // multibyte UTF-8 character, becomes % followed by two upper-case hex digits.
  const Case cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"a b&c=d?e/f", "a%20b%26c%3Dd%3Fe%2Ff"},
      {"10077_3_2", "10077_3_2"},
      {"\xE6\x97\xA5", "%E6%97%A5"},
      {std::string("\0+", 2), "%00%2B"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentEncode(c.in), c.out) << c.in;
}

TEST(PercentEncodeTest, UrlPathsKeepTheirSeparators) {
  struct Case {
    std::string in, out;
  };
  // Unlike PercentEncode, this keeps '/', but it still encodes '#', '?' and '%' so they cannot end
  // or alter the path.
  const Case cases[] = {
      {"KORV_Data/Resources/unity default resources",
       "KORV_Data/Resources/unity%20default%20resources"},
      {"a/b#c/d?e%f", "a/b%23c/d%3Fe%25f"},
      {"\xE6\x97\xA5/x.bin", "%E6%97%A5/x.bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeUrlPath(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vlm::util
