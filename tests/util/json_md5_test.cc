/*
 * Checks the JSON and MD5 helpers. One sample object is written in styled and compact form, saved
 * to a file, read back, parsed and compared member for member; parse errors, deep nesting and
 * string-list files follow. MD5 is checked on strings, on streams that also report their length,
 * and on a file compared against an expected digest.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>

#include "temp_dir.h"
#include "util/file_util.h"

namespace vlm::util {
namespace {

// Holds one value of each kind (string, nested object, integer, bool, array) plus a UTF-8 path, so
// the escaping of both writers is exercised.
Json::Value SampleObject() {
  Json::Value v;
  v["version"] = "1_0_2";
  v["list"]["b/x.dat"]["md5"] = "0cc175b9c0f1b6a831c399e269772661";
  v["list"]["b/x.dat"]["size"] = 1;
  v["languageType"] = 2;
  v["autoUpdate"] = false;
  v["names"].append("a");
  v["names"].append("b");
  v["gamePath"] = "/home/\xE6\x97\xA5/game";
  return v;
}

TEST(JsonTest, StyledFormIsTabIndentedWithMembersInByteOrder) {
  // Members come out sorted by key, a nested object opens on its own line after "key : ", a short
  // array stays on one line, and the text ends with a newline.
  const std::string expected =
      "{\n"
      "\t\"autoUpdate\" : false,\n"
      // The styled writer escapes non-ASCII text; readers get the same string back.
      "\t\"gamePath\" : \"/home/\\u65e5/game\",\n"
      "\t\"languageType\" : 2,\n"
      "\t\"list\" : \n"
      "\t{\n"
      "\t\t\"b/x.dat\" : \n"
      "\t\t{\n"
      "\t\t\t\"md5\" : \"0cc175b9c0f1b6a831c399e269772661\",\n"
      "\t\t\t\"size\" : 1\n"
      "\t\t}\n"
      "\t},\n"
      "\t\"names\" : [ \"a\", \"b\" ],\n"
      "\t\"version\" : \"1_0_2\"\n"
      "}\n";
  EXPECT_EQ(StyledJson(SampleObject()), expected);
}

TEST(JsonTest, CompactFormHasNoBlanksAndKeepsUtf8) {
  // Unlike the styled form, there is no trailing newline and the UTF-8 bytes are written as they
  // are.
  EXPECT_EQ(CompactJson(SampleObject()),
            "{\"autoUpdate\":false,\"gamePath\":\"/home/\xE6\x97\xA5/game\",\"languageType\":2,"
            "\"list\":{\"b/x.dat\":{\"md5\":\"0cc175b9c0f1b6a831c399e269772661\",\"size\":1}},"
            "\"names\":[\"a\",\"b\"],\"version\":\"1_0_2\"}");
}

TEST(JsonTest, ParseAndFileRoundTrip) {
  test::TempDir tmp;
  ASSERT_TRUE(WriteJsonFile(tmp / "EnvConfig.json", SampleObject()));
  std::string text;
  ASSERT_TRUE(ReadFileToString(tmp / "EnvConfig.json", text));
  // The file holds exactly the styled form.
  EXPECT_EQ(text, StyledJson(SampleObject()));
  Json::Value back;
  ASSERT_TRUE(ParseJson(text, back));
  EXPECT_EQ(back, SampleObject());

  // A failed parse must leave the output value as it was and fill in the error text.
  Json::Value untouched = 5;
  std::string error;
  EXPECT_FALSE(ParseJson("{\"a\": ", untouched, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(untouched, Json::Value(5));
  // Defaults of the reader: comments allowed.
  EXPECT_TRUE(ParseJson("// note\n{\"a\": 1}", back));
  EXPECT_EQ(back["a"].asInt(), 1);
}

TEST(JsonTest, NestingPastTheReadersLimitIsAnErrorNotACrash) {
  // A server answer is outside input: the reader throws past its depth limit.
  for (const char* open : {"[", "{\"a\":"}) {
    std::string text;
    // Builds 5000 openers with no closers.
    for (int i = 0; i < 5000; ++i) text += open;
    Json::Value untouched = 5;
    std::string error;
    EXPECT_FALSE(ParseJson(text, untouched, &error)) << open;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(untouched, Json::Value(5));
  }
}

TEST(JsonTest, StringListFiles) {
  test::TempDir tmp;
  ASSERT_TRUE(WriteStringListFile(tmp / "list.txt", {"cef/a.pak", "fonts/b.ttf"}));
  std::string text;
  ReadFileToString(tmp / "list.txt", text);
  EXPECT_EQ(text, "[ \"cef/a.pak\", \"fonts/b.ttf\" ]\n");
  // Reading appends to the vector rather than replacing it, so "kept" stays first.
  std::vector<std::string> out = {"kept"};
  ASSERT_TRUE(ReadStringListFile(tmp / "list.txt", out));
  EXPECT_EQ(out, (std::vector<std::string>{"kept", "cef/a.pak", "fonts/b.ttf"}));

  struct Case {
    const char* content;
    bool ok;
  };
  // Only a top-level array is accepted. An empty array, and one whose elements are not strings,
  // still count as success.
  const Case cases[] = {{"{\"a\": 1}", false}, {"not json", false}, {"[]", true}, {"[1, true]", true}};
  for (const auto& c : cases) {
    WriteStringToFile(tmp / "case.txt", c.content);
    std::vector<std::string> list;
    EXPECT_EQ(ReadStringListFile(tmp / "case.txt", list), c.ok) << c.content;
  }
  std::vector<std::string> list;
  EXPECT_FALSE(ReadStringListFile(tmp / "missing.txt", list));
}

TEST(Md5Test, KnownVectors) {
  struct Case {
    std::string data;
    const char* md5;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Md5OfString(c.data), c.md5);
    std::istringstream in(c.data);
    std::string md5;
    // Starting at -1 shows the size was actually written, including 0 for the empty string.
    int64_t size = -1;
    ASSERT_TRUE(Md5OfStream(in, md5, size));
    EXPECT_EQ(md5, c.md5);
    EXPECT_EQ(size, static_cast<int64_t>(c.data.size()));
  }
}

TEST(Md5Test, FileAgainstExpected) {
  test::TempDir tmp;
  // Larger than one read block, so block boundaries are crossed.
  std::string data((3 << 20) + 17, '\0');
  // The byte pattern changes with i so that blocks do not repeat, and the extra 17 bytes make the
  // size odd, so it is no multiple of any power-of-two block.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 1000);
  WriteStringToFile(tmp / "big.bin", data);
  const std::string expected = Md5OfString(data);
  std::string md5;
  int64_t size = 0;
  EXPECT_TRUE(Md5OfFile(tmp / "big.bin", expected, md5, size));
  EXPECT_EQ(md5, expected);
  EXPECT_EQ(size, static_cast<int64_t>(data.size()));

  std::string upper = expected;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(Md5OfFile(tmp / "big.bin", upper, md5, size));  // exact comparison
  // The computed digest is still reported when it differs from the expected one.
  EXPECT_EQ(md5, expected);
  EXPECT_FALSE(Md5OfFile(tmp / "missing", expected, md5, size));
  // A folder cannot be read as a file, so this fails too.
  EXPECT_FALSE(Md5OfFile(tmp.path(), expected, md5, size));
}

}  // namespace
}  // namespace vlm::util
