/*
 * Checks the version-map functions against tables of inputs. The areas covered are parsing,
 * comparing and displaying version strings; reading the map's JSON in its two layouts; writing it
 * in a tab-indented styled form; and working out which files to fetch and which to remove. Each
 * row goes through the function under test, and its result is compared; on failure the row also
 * checks that the output is left as it was. The writer is also held byte for byte against
 * JsonCpp's own StyledStreamWriter, and tests that touch files work inside a TempDir.
 */
#include "core/version_map.h"

#include <json/json.h>

#include <sstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vlm::core {
namespace {

// ---- Version strings ---------------------------------------------------------------------

TEST(VersionTriple, SplitsIntoAThenCThenB) {
  // The outputs are passed as a, c, b. The checks show that the middle field "3" lands in b and
  // the last field "2" lands in c, which is the A-then-C-then-B ranking CompareVersions uses.
  int a = 0, b = 0, c = 0;
  ASSERT_TRUE(ParseVersionTriple("10077_3_2", a, c, b));
  EXPECT_EQ(a, 10077);
  EXPECT_EQ(b, 3);
  EXPECT_EQ(c, 2);
}

// Every bad string must fail and leave a at its -1 sentinel, so a caller never sees a half-filled
// triple. Bad strings include signs, spaces, hex, a fourth field, and any field that overflows
// int32: 2147483648 is one past INT32_MAX.
TEST(VersionTriple, RejectsEverythingButThreeDecimalInt32Components) {
  const char* malformed[] = {
      "",           "10077",        "10077_3",        "10077_3_2_1", "10077_3_2_",
      "_3_2",       "10077__2",     "10077_x_2",      "10077_3_2a",  "10077_3_ 2",
      " 10077_3_2", "+10077_3_2",   "10077_3_0x10",   "1.5_3_2",
      "10077_3_2147483648",  // one past int32
      "99999999999_0_0",
  };
  for (const char* version : malformed) {
    int a = -1, b = -1, c = -1;
    EXPECT_FALSE(ParseVersionTriple(version, a, c, b)) << version;
    EXPECT_EQ(a, -1) << "outputs touched for " << version;
  }
  int a, b, c;
  // INT32_MAX itself is accepted, and leading zeros are read as decimal, so "007" gives b = 7.
  EXPECT_TRUE(ParseVersionTriple("2147483647_007_0", a, c, b));
  EXPECT_EQ(b, 7);
}

// The codes form a ladder that stops at the first fault. An empty candidate gives 0, an empty
// local gives -1, and a malformed candidate, local or non-empty reference gives -2, -3 or -4. Only
// after that is the order checked.
TEST(CompareVersions, OrdersByAThenCThenBAndReportsEachFault) {
  struct Row {
    const char* candidate;
    const char* local;
    const char* reference;
    int expected;
  };
  // The reference check comes before the newer-than-local check. So "10077_0_0" against local
  // "10077_0_0" with reference "10078_0_0" yields -7, not -6. A reference equal to local sets no
  // limit, which is why "10079_0_0" passes there with 1. For "10077_1_2" against "10077_2_1", A
  // ties and C is 2 against 1, so the candidate is newer.
  const Row rows[] = {
      {"", "10077_0_0", "", 0},
      {"10078_0_0", "", "", -1},
      {"10078_0", "10077_0_0", "", -2},
      {"10078_0_x", "10077_0_0", "", -2},
      {"10078_0_0", "10077_0", "", -3},
      {"10078_0_0", "10077_0_0", "10078", -4},
      {"10078_0_0", "10077_5_9", "", 1},
      {"10077_1_2", "10077_2_1", "", 1},   // C ranks before B
      {"10077_2_1", "10077_1_2", "", -6},
      {"10077_3_2", "10077_3_2", "", -6},  // equal is not newer
      {"10077_4_2", "10077_3_2", "", 1},   // B decides when A and C tie
      {"10076_9_9", "10077_0_0", "", -6},
      {"10079_0_0", "10077_0_0", "10078_0_0", -5},  // beyond the server's version
      {"10077_5_0", "10077_0_0", "10078_0_0", -7},  // behind it
      {"10078_0_0", "10077_0_0", "10078_0_0", 1},   // equal to it
      {"10079_0_0", "10077_0_0", "10077_0_0", 1},   // reference = local is no limit
      {"10077_0_0", "10077_0_0", "10078_0_0", -7},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CompareVersions(row.candidate, row.local, row.reference), row.expected)
        << row.candidate << " vs " << row.local << " ref " << row.reference;
  }
}

// The last two dotted parts are C then B, copied as written. So "10077_3_2" ends in ".2.3" and
// "10077_03_2" keeps "03". Anything that is not three well-formed fields comes back unchanged,
// empty text included.
TEST(FormatDisplayVersion, BuildsTheDottedFormOrLeavesMalformedTextAlone) {
  const std::pair<const char*, const char*> rows[] = {
      {"10077_3_2", "1.0.77.2.3"},     {"1010203_0_5", "1.1.2.3.5.0"},
      {"77_1_1", "0.0.77.1.1"},        {"10000_1_2", "0.100.0.2.1"},
      {"10177_1_2", "1.1.77.2.1"},      {"1000000_0_0", "100.0.0.0.0"},
      {"10077_03_2", "1.0.77.2.03"},  // C and B as written
      {"1_2", "1_2"},                  {"10077_x_2", "10077_x_2"},
      {"", ""},                        {"1_2_3_4", "1_2_3_4"},
  };
  for (const auto& [version, shown] : rows) {
    EXPECT_EQ(FormatDisplayVersion(version), shown) << version;
  }
}

// Covered names are a parent step, a drive letter, an absolute path, a backslash and a doubled
// slash. One such entry among good ones fails the whole parse.
TEST(ParseVersionMap, AnUnsafeEntryMakesTheWholeMapUnusableAndIsNamed) {
  VersionMap out = {{"keep", {"k", 1}}};
  const std::string names[] = {"../../evil.dll", "C:/Windows/x.dll", "/tmp/x", "a\\\\b",
                               "a//b"};
  for (const std::string& name : names) {
    std::string text = R"({"version":"1","list":{"ok.txt":{"md5":"a","size":1},")" + name +
                       R"(":{"md5":"b","size":2}}})";
    std::string error;
    EXPECT_FALSE(ParseVersionMap(text, out, error)) << name;
    // The name is pasted raw into the JSON text, so the parser sees it JSON-decoded: "a\\\\b" in
    // the source reaches the map as a single backslash. Decoding the same way gives the form the
    // error message must quote.
    Json::Value decoded;
    Json::Reader().parse("\"" + name + "\"", decoded);
    EXPECT_NE(error.find(decoded.asString()), std::string::npos) << error;
    // The one prior entry is still there, so a rejected map leaves the output exactly as it was.
    EXPECT_EQ(out.size(), 1u);
  }
  // The older layout is checked the same way.
  std::string error;
  // In the older layout entries sit at the root, and "../x" must be refused there too.
  EXPECT_FALSE(ParseVersionMap(R"({"version":{"md5":"1_0_0"},"../x":{"md5":"a"}})", out, error));
}

// ---- Reading -------------------------------------------------------------------------------

TEST(ParseVersionMap, ReadsBothLayouts) {
  struct Row {
    const char* text;
    VersionMap expected;
    std::string version;
  };
  // The newer layout keeps the version outside the map, so VersionOfMap reports "". The older
  // layout turns "version" into an ordinary entry whose md5 is the version and whose size is 0;
  // VersionOfMap reads that md5 back.
  const Row rows[] = {
      {R"({"version":"10077_0_1","list":{"b/x.bin":{"md5":"bb","size":7},"a":{"md5":"aa","size":1}}})",
       {{"a", {"aa", 1}}, {"b/x.bin", {"bb", 7}}},
       ""},
      // Older layout: entries at the root, version as {"md5": ...}.
      {R"({"version":{"md5":"10077_0_1"},"a":{"md5":"aa","size":1}})",
       {{"a", {"aa", 1}}, {"version", {"10077_0_1", 0}}},
       "10077_0_1"},
      // A null "list" means the root layout too; missing members default.
      {R"({"list":null,"a":{}})", {{"a", {"", 0}}}, ""},
      // Sizes of 2 GiB and more keep their value.
      {R"({"list":{"big.pak":{"md5":"cc","size":3221225472}}})", {{"big.pak", {"cc", 3221225472}}},
       ""},
      // Integral numbers written as reals are still sizes.
      {R"({"list":{"a":{"md5":"aa","size":12.0}}})", {{"a", {"aa", 12}}}, ""},
      {R"({"version":"1.0.0","list":{}})", {}, ""},
      // Comments are tolerated as the reader's defaults allow.
      {"{\n// made by hand\n\"list\":{\"a\":{\"md5\":\"aa\",\"size\":1}}}", {{"a", {"aa", 1}}}, ""},
      // A byte-order mark, a trailing comma, and text after the document.
      {"\xEF\xBB\xBF{\"list\":{\"a\":{\"md5\":\"aa\",\"size\":1},}} tail", {{"a", {"aa", 1}}}, ""},
      // Of duplicate names the last one counts; members besides md5 and size are passed
      // over however they nest; root members other than the list are no entries.
      {R"({"sig":{"k":[1]},"list":{"a":{"md5":"old","size":1},"a":{"md5":"aa","x":{"y":[{}]},"size":2e0}},"n":[5]})",
       {{"a", {"aa", 2}}}, ""},
      {R"({"list":{"a":{"md5":"aa","size":9223372036854775807}}})",
       {{"a", {"aa", 9223372036854775807}}}, ""},
      {R"({"version":"7","a":{"md5":null,"size":null}})", {{"a", {"", 0}}, {"version", {"7", 0}}}, "7"},
  };
  for (const Row& row : rows) {
    // Seeding a stale entry shows that a successful parse replaces the map rather than merging
    // into it.
    VersionMap out = {{"stale", {}}};
    std::string error;
    ASSERT_TRUE(ParseVersionMap(row.text, out, error)) << row.text << ": " << error;
    EXPECT_EQ(out, row.expected) << row.text;
    EXPECT_EQ(VersionOfMap(out), row.version) << row.text;
  }
}

// Every failure must leave a non-empty message and the seeded map intact. Failures include wrong
// member types, negative or fractional sizes, sizes past INT64_MAX (9223372036854775808),
// non-UTF-8 bytes and an unclosed document.
TEST(ParseVersionMap, FailsOnMalformedInputWithoutTouchingTheMap) {
  const char* rows[] = {
      "",
      "not json",
      "[1,2]",
      "{\"list\":[]}",
      "{\"list\":{\"a\":\"md5\"}}",                  // entry not an object
      "{\"list\":{\"a\":{\"md5\":5,\"size\":1}}}",   // md5 not a string
      "{\"list\":{\"a\":{\"md5\":\"x\",\"size\":\"1\"}}}",
      "{\"list\":{\"a\":{\"md5\":\"x\",\"size\":-1}}}",
      "{\"list\":{\"a\":{\"md5\":\"x\",\"size\":1.5}}}",
      "{\"list\":{\"a\":{\"md5\":\"x\",\"size\":1e30}}}",
      "{\"list\":{\"a\":{\"md5\":\"x\",\"size\":true}}}",
      "{\"version\":{\"md5\":\"1\"},\"a\":7}",
      "{\"list\":{\"a\x9d\":{\"md5\":\"x\",\"size\":1}}}",  // path not UTF-8
      "{\"list\":{\"a\":{\"md5\":\"x\xc3\",\"size\":1}}}",   // md5 not UTF-8
      "{\"list\":{\"a\":{\"md5\":\"x\",\"size\":9223372036854775808}}}",
      "{\"list\":{\"a\":{\"md5\":[\"x\"],\"size\":1}}}",
      "{\"list\":{\"a\":{\"md5\":\"x\",\"size\":{}}}}",
      "{\"list\":{\"a\":{\"md5\":\"x\",\"size\":1}}",  // unclosed
      "{\"list\":{\"a\":[]}}",
      "{\"list\":7}",
      "{\"a\":null}",
  };
  for (const char* text : rows) {
    VersionMap out = {{"keep", {"k", 1}}};
    std::string error;
    EXPECT_FALSE(ParseVersionMap(text, out, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_EQ(out, (VersionMap{{"keep", {"k", 1}}})) << text;
  }
}

// MapFacts is filled even when the entries are refused: wellFormed only means the JSON parsed, as
// the "../a" row shows. rootVersion comes only from a root "version" string or the older {"md5":
// ...} form, never from a list entry or a number. rootHasArray notes an array among the root
// members.
TEST(ParseVersionMap, FindsTheRootVersionOnTheWay) {
  struct Row {
    const char* text;
    bool wellFormed;
    const char* version;
    bool rootHasArray;
  };
  const Row rows[] = {
      {R"({"list":{"a":{"md5":"aa"}},"version":"10077_2_0"})", true, "10077_2_0", false},
      {R"({"version":{"md5":"10077_0_2"},"a":{}})", true, "10077_0_2", false},
      // A "version" inside the list is an entry, not the map's version.
      {R"({"list":{"version":{"md5":"x"}}})", true, "", false},
      {R"({"version":5,"sig":[1]})", true, "", true},
      {R"({"list":{"../a":{}},"version":"1_0_0"})", true, "1_0_0", false},  // entries unusable
      {R"({"version":"1_0_0","list":)", false, "", false},
  };
  for (const Row& row : rows) {
    VersionMap out;
    std::string error;
    MapFacts facts;
    (void)ParseVersionMap(row.text, out, error, &facts);
    EXPECT_EQ(facts.wellFormed, row.wellFormed) << row.text;
    EXPECT_EQ(facts.rootVersion, row.version) << row.text;
    EXPECT_EQ(facts.rootHasArray, row.rootHasArray) << row.text;
    // ReadMapFacts on its own must agree with the facts gathered during a full parse.
    const MapFacts alone = ReadMapFacts(row.text);
    EXPECT_EQ(alone.rootVersion, facts.rootVersion) << row.text;
    EXPECT_EQ(alone.wellFormed, facts.wellFormed) << row.text;
  }
}

// Unlike a parse failure, which leaves the map untouched, a missing file empties the output map.
TEST(ReadVersionMap, EmptiesTheMapWhenTheFileIsMissing) {
  test::TempDir dir;
  VersionMap out = {{"stale", {}}};
  std::string error;
  EXPECT_FALSE(ReadVersionMap(dir.Path("missing.txt"), out, error));
  EXPECT_TRUE(out.empty());
  dir.Write("m.txt", R"({"version":"1","list":{"a":{"md5":"aa","size":1}}})");
  ASSERT_TRUE(ReadVersionMap(dir.Path("m.txt"), out, error)) << error;
  EXPECT_EQ(out, (VersionMap{{"a", {"aa", 1}}}));
}

// The output is always overwritten: with the root version string, with the older layout's md5
// string, or otherwise with the fallback. That includes non-string versions, a non-object root,
// unparsable text and a missing file.
TEST(ReadMapVersion, TakesTheStringOrTheOlderLayoutsMd5ElseTheFallback) {
  test::TempDir dir;
  const std::pair<const char*, const char*> rows[] = {
      {R"({"version":"10077_0_1","list":{}})", "10077_0_1"},
      {R"({"version":{"md5":"10077_0_2"},"a":{}})", "10077_0_2"},
      {R"({"list":{}})", "fallback"},
      {R"({"version":5})", "fallback"},
      {R"({"version":{"md5":5}})", "fallback"},
      {R"({"version":["1"]})", "fallback"},
      {R"(["version"])", "fallback"},
      {"garbage", "fallback"},
  };
  for (const auto& [text, expected] : rows) {
    dir.Write("v.txt", text);
    std::string out = "stale";
    ReadMapVersion(dir.Path("v.txt"), out, "fallback");
    EXPECT_EQ(out, expected) << text;
  }
  std::string out;
  ReadMapVersion(dir.Path("missing.txt"), out, "1.0.0");
  EXPECT_EQ(out, "1.0.0");
}

// ---- Writing -------------------------------------------------------------------------------

TEST(SerializeVersionMap, WritesTheStyledTabIndentedForm) {
  // Entries come out in byte order of their names, so "a/c.bin" is written before "b.txt". "list"
  // precedes "version", and each nested object opens on its own line after " : ".
  VersionMap map = {{"b.txt", {"0cc175b9c0f1b6a831c399e269772661", 1}},
                    {"a/c.bin", {"", 0}}};
  const std::string expected =
      "{\n"
      "\t\"list\" : \n"
      "\t{\n"
      "\t\t\"a/c.bin\" : \n"
      "\t\t{\n"
      "\t\t\t\"md5\" : \"\",\n"
      "\t\t\t\"size\" : 0\n"
      "\t\t},\n"
      "\t\t\"b.txt\" : \n"
      "\t\t{\n"
      "\t\t\t\"md5\" : \"0cc175b9c0f1b6a831c399e269772661\",\n"
      "\t\t\t\"size\" : 1\n"
      "\t\t}\n"
      "\t},\n"
      "\t\"version\" : \"1.2.3\"\n"
      "}\n";
  EXPECT_EQ(SerializeVersionMap(map, "1.2.3"), expected);
}

// What the library's own styled writer makes of the same document.
std::string LibraryForm(const VersionMap& map, const std::string& version) {
  Json::Value root;
  root["list"] = Json::Value(Json::objectValue);
  for (const auto& [name, entry] : map) {
    root["list"][name]["md5"] = entry.md5;
    root["list"][name]["size"] = Json::Int64(entry.size);
  }
  root["version"] = version;
  std::ostringstream out;
  Json::StyledStreamWriter("\t").write(out, root);
  return out.str();
}

TEST(SerializeVersionMap, MatchesJsonCppsStyledStreamWriterByteForByte) {
  struct Row {
    const char* name;
    VersionMap map;
    std::string version;
  };
  // The first row with entries sorts by raw bytes. "Z" (0x5A) and "_" (0x5F) sort before "a"
  // (0x61), and 2147483647 and 5368709120 straddle the 32-bit limit. The later rows test escaping,
  // multi-byte and broken UTF-8, and an embedded NUL.
  const Row rows[] = {
      {"empty", {}, ""},
      {"byte order against case, sizes beyond 32 bits",
       {{"Z.txt", {"aa", 1}}, {"a.txt", {"bb", 2147483647}}, {"big.pak", {"cc", 5368709120}},
        {"_x", {"", 0}}},
       "10077_0_1"},
      {"quotes, backslashes, slashes and control characters",
       {{"a \"quoted\" name", {"q\\b/s", 1}}, {"tab\there\nline\x01\x1f\x7f", {"c", 2}}},
       "v\"1\""},
      {"non-ASCII text, four-byte sequences and broken UTF-8",
       {{"ゲーム/データ.bin", {"dd", 3}}, {"emoji/\xF0\x9F\x8E\xAE.png", {"e", 4}},
        {"bad/\xC3(\xFF.bin", {"\xE2\x82", 5}}},
       "版本"},
      {"a NUL inside a value", {{"n", {std::string("a\0b", 3), 6}}}, std::string("1\0", 2)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SerializeVersionMap(row.map, row.version), LibraryForm(row.map, row.version))
        << row.name;
  }
  // Big maps too, where the fast path matters.
  VersionMap big;
  // Since 3001 is prime and 7919 is not a multiple of it, i * 7919 % 3001 gives 3000 distinct
  // names. Numeric names sort as text ("10" before "2"), and the sizes i << 20 reach 2999 MiB,
  // past 32 bits.
  for (int i = 0; i < 3000; ++i) {
    big["KORV_Data/bundles/" + std::to_string(i * 7919 % 3001) + ".bundle"] = {
        "0123456789abcdef0123456789abcdef", int64_t(i) << 20};
  }
  EXPECT_EQ(SerializeVersionMap(big, "10077_0_1"), LibraryForm(big, "10077_0_1"));
}

TEST(WriteVersionMap, RoundTripsThroughTheReader) {
  test::TempDir dir;
  // A 3221225472-byte (3 GiB) size checks that a 64-bit value survives the write and the read
  // back.
  VersionMap map = {{"x/y.bin", {"00112233445566778899aabbccddeeff", 3221225472}},
                    {"z", {"ffeeddccbbaa99887766554433221100", 0}}};
  ASSERT_TRUE(WriteVersionMap(dir.Path("map.txt"), map, "10077_1_2"));
  VersionMap back;
  std::string error;
  ASSERT_TRUE(ReadVersionMap(dir.Path("map.txt"), back, error)) << error;
  EXPECT_EQ(back, map);
  std::string version;
  ReadMapVersion(dir.Path("map.txt"), version, "");
  EXPECT_EQ(version, "10077_1_2");
}

// ---- Difference ------------------------------------------------------------------------------

TEST(DiffVersionMaps, FollowsTheDifferenceRules) {
  struct Row {
    const char* name;
    VersionMap local;
    VersionMap remote;
    VersionMap changed;
    std::vector<std::string> removed;
  };
  // A remote entry is "changed" when its name is absent locally or its md5 differs byte for byte;
  // size is ignored. Local names missing from the remote map are "removed" in key order. The older
  // layout's "version" entry is never fetched and never removed.
  const Row rows[] = {
      {"empty local takes the whole remote map but its version entry",
       {},
       {{"a", {"1", 1}}, {"b", {"2", 2}}, {"version", {"10077_0_1", 0}}},
       {{"a", {"1", 1}}, {"b", {"2", 2}}},
       {}},
      {"equal md5 with a different size is no change",
       {{"a", {"1", 1}}},
       {{"a", {"1", 999}}},
       {},
       {}},
      {"new and changed files are fetched, gone ones removed in key order",
       {{"a", {"1", 1}}, {"c", {"3", 3}}, {"d/x", {"4", 4}}, {"b", {"2", 2}}},
       {{"a", {"1", 1}}, {"b", {"22", 2}}, {"e", {"5", 5}}},
       {{"b", {"22", 2}}, {"e", {"5", 5}}},
       {"c", "d/x"}},
      {"md5 comparison is byte-exact",
       {{"a", {"ABC", 1}}},
       {{"a", {"abc", 1}}},
       {{"a", {"abc", 1}}},
       {}},
      {"an older layout's version entry is neither fetched nor removed",
       {{"a", {"1", 1}}, {"version", {"10077_0_0", 0}}},
       {{"a", {"1", 1}}, {"version", {"10077_0_1", 0}}},
       {},
       {}},
      {"an older local map against a newer remote layout removes no version file",
       {{"a", {"1", 1}}, {"version", {"10077_0_0", 0}}},
       {{"a", {"1", 1}}},
       {},
       {}},
  };
  for (const Row& row : rows) {
    VersionMap local = row.local;
    // The changed map is seeded with a stale entry and must end up holding only the changes, so it
    // is cleared before filling.
    VersionMap changed = {{"stale", {}}};
    std::vector<std::string> removed;
    DiffVersionMaps(local, row.remote, changed, removed);
    EXPECT_EQ(changed, row.changed) << row.name;
    EXPECT_EQ(removed, row.removed) << row.name;
    // Only what is to be removed stays in the local map.
    if (!row.local.empty()) {
      std::vector<std::string> left;
      for (const auto& [name, entry] : local) left.push_back(name);
      EXPECT_EQ(left, row.removed) << row.name;
    }
  }
}

// Removed names are appended after those the caller already collected, never replacing them.
TEST(DiffVersionMaps, AppendsToTheRemovedList) {
  VersionMap local = {{"gone", {"1", 1}}}, changed;
  std::vector<std::string> removed = {"earlier"};
  DiffVersionMaps(local, {{"new", {"2", 2}}}, changed, removed);
  EXPECT_EQ(removed, (std::vector<std::string>{"earlier", "gone"}));
}

}  // namespace
}  // namespace vlm::core
