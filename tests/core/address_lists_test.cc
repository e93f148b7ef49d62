/*
 * Table tests for the address-list parsers. GetStringList reads one key as a list of strings.
 * ParseDlcAddresses reads the download list and, on request, a pre-download list nested as JSON
 * text under "Others". ParseJapanPcAddresses finds its list inside JSON text held in "info".
 * Outputs start with a "stale" entry so each row shows that the parser replaces or clears them.
 */
#include "core/address_lists.h"

#include <json/json.h>

#include <gtest/gtest.h>

namespace vlm::core {
namespace {

using Strings = std::vector<std::string>;

TEST(GetStringList, ArraysScalarsAndMissingKeys) {
  Json::Value object;
  Json::Reader().parse(R"({"list": ["a", 2, true, null, ""], "one": "x", "num": 1.5,
                           "obj": {"a": "b"}})",
                       object);
  Strings out = {"stale"};
  EXPECT_TRUE(GetStringList(object, "list", out));
  // Numbers and booleans become text, while null and empty strings give no entry.
  EXPECT_EQ(out, (Strings{"a", "2", "true"}));
  EXPECT_TRUE(GetStringList(object, "one", out));
  EXPECT_EQ(out, (Strings{"x"}));
  EXPECT_TRUE(GetStringList(object, "num", out));
  EXPECT_EQ(out, (Strings{"1.5"}));
  EXPECT_FALSE(GetStringList(object, "obj", out));
  // An object is no list: the call fails and still empties the output.
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(GetStringList(object, "missing", out));
  EXPECT_FALSE(GetStringList(Json::Value("not an object"), "list", out));
  EXPECT_FALSE(GetStringList(Json::Value(Json::arrayValue), "list", out));
}

TEST(ParseDlcAddresses, Cases) {
  struct Row {
    const char* text;
    bool wantPreDlc;
    bool ok;
    Strings dlc;
    Strings preDlc;
    // A null error means the row needs only some error text, since the message for non-JSON input
    // is not pinned down.
    const char* error;  // nullptr: any text
  };
  const Row rows[] = {
      {R"({"DlcAddr": ["https://a/", "https://b/"]})", true, true, {"https://a/", "https://b/"},
       {}, ""},
      {R"({"DlcAddr": "https://a/", "Others": "{\"PreDlcAddr\": [\"https://p/\"]}"})", true,
       true, {"https://a/"}, {"https://p/"}, ""},
      // The inner document is optional and its faults do not count.
      {R"({"DlcAddr": "https://a/", "Others": "{not json"})", true, true, {"https://a/"}, {}, ""},
      {R"({"DlcAddr": "https://a/", "Others": 5})", true, true, {"https://a/"}, {}, ""},
      // Not asked for: the pre-download list is left as it was.
      {R"({"DlcAddr": "https://a/", "Others": "{\"PreDlcAddr\": \"https://p/\"}"})", false, true,
       {"https://a/"}, {"untouched"}, ""},
      {R"({"Others": "{}"})", true, false, {}, {}, "Get DlcAddr failed"},
      {R"({"DlcAddr": []})", true, false, {}, {}, "Get DlcAddr failed"},
      {R"([1])", true, false, {}, {}, "Get DlcAddr failed"},
      {"<html>502</html>", true, false, {}, {}, nullptr},
  };
  for (const Row& row : rows) {
    // preDlc starts as "untouched", which the row with wantPreDlc false expects back unchanged.
    Strings dlc = {"stale"}, preDlc = {"untouched"};
    std::string error;
    EXPECT_EQ(ParseDlcAddresses(row.text, dlc, preDlc, error, row.wantPreDlc), row.ok)
        << row.text;
    EXPECT_EQ(dlc, row.dlc) << row.text;
    EXPECT_EQ(preDlc, row.preDlc) << row.text;
    if (row.error) {
      EXPECT_EQ(error, row.error) << row.text;
    } else {
      EXPECT_FALSE(error.empty()) << row.text;
    }
  }
}

TEST(ParseJapanPcAddresses, Cases) {
  struct Row {
    const char* text;
    bool ok;
    Strings out;
  };
  // The first row's second "info" item holds no nested list and adds nothing to the result.
  const Row rows[] = {
      {R"({"info": ["{\"JAPAN_pc_addr\": [\"https://n1/\", \"https://n2/\"]}", "ignored"]})",
       true, {"https://n1/", "https://n2/"}},
      {R"({"info": "{\"JAPAN_pc_addr\": \"https://n1/\"}"})", true, {"https://n1/"}},
      {R"({"info": ["{\"JAPAN_pc_addr\": []}"]})", false, {}},
      {R"({"info": ["{\"OTHER_addr\": \"x\"}"]})", false, {}},
      {R"({"info": ["not json"]})", false, {}},
      {R"({"info": []})", false, {}},
      {R"({"nothing": 1})", false, {}},
      {"", false, {}},
  };
  for (const Row& row : rows) {
    // Every failing row expects an empty output, so the stale entry must be cleared on failure
    // too.
    Strings out = {"stale"};
    std::string error;
    EXPECT_EQ(ParseJapanPcAddresses(row.text, out, error), row.ok) << row.text;
    EXPECT_EQ(out, row.out) << row.text;
  }
}

}  // namespace
}  // namespace vlm::core
