// vlm-publish as a publisher runs it: inputs the launcher would refuse are refused with
// a clear message and leave nothing that looks published; verify reads a tree as the
// launcher will.

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "core/version_map.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "testkit/test_data.h"

namespace vlm::publish {
namespace {

namespace fs = std::filesystem;

// Public: the rows of the tables below reach into the fixture.
class PublishToolTest : public ::testing::Test {
 public:
  // Two versions of a small game: the program changes, one file is new, one stays.
  void SetUp() override {
    // v1 holds a 40000-byte KORV.exe and a 3000-byte data/same.bin.
    testkit::WriteRandomFile(dir_.Path("v1/KORV.exe"), 40000, 1);
    testkit::WriteRandomFile(dir_.Path("v1/data/same.bin"), 3000, 2);
    fs::create_directories(dir_.Path("v2"));
    // v2 starts as a full recursive copy of v1.
    fs::copy(dir_.Path("v1"), dir_.Path("v2"), fs::copy_options::recursive);
    // Appending the 18 characters makes v2's KORV.exe 40018 bytes, so it differs from v1's.
    // same.bin stays byte-identical, and new.bin (2000 bytes) exists only in v2.
    std::ofstream(dir_.Path("v2/KORV.exe"), std::ios::app) << "the second version";
    testkit::WriteRandomFile(dir_.Path("v2/data/new.bin"), 2000, 3);
  }

  // Each call runs the tool with a 120 s limit. On a time-out, RunProcess kills the tool and the
  // code comes back as -1.
  std::pair<int, std::string> Run(const std::vector<std::string>& args) {
    return test::RunProcess(VLM_PUBLISH_BIN, args, {}, std::chrono::seconds(120));
  }

  // What a player's launcher would take for a release: a map in the folder, or a tree
  // still being made beside it.
  bool LooksPublished(const std::string& out) const {
    // The error_code overloads make a missing output folder or parent count as "not published"
    // instead of throwing.
    std::error_code ec;
    if (fs::exists(fs::path(out) / "version_map.txt", ec) ||
        fs::exists(fs::path(out) / "launcher_version_map.txt", ec)) {
      return true;
    }
    // Any sibling of the output folder whose name contains ".publishing-" counts, so a tree left
    // half-built beside it fails the check.
    for (const auto& entry : fs::directory_iterator(fs::path(out).parent_path(), ec)) {
      if (entry.path().filename().string().find(".publishing-") != std::string::npos) return true;
    }
    return false;
  }

  test::TempDir dir_;
};

TEST_F(PublishToolTest, RefusesWhatTheLauncherWouldRefuseAndLeavesNothingPublished) {
  struct Row {
    const char* what;
    std::function<void(test::TempDir&)> setup;
    std::vector<std::string> args;  // "@" stands for the test's folder
    const char* message;            // part of the error the publisher reads
  };
  // Each row breaks one input. After "@" is expanded, its message only has to appear somewhere in
  // the tool's combined output.
  const Row rows[] = {
      {"slashes in the version", nullptr,
       {"release", "--new", "@/v2", "--version", "10077/9/0", "-o", "@/out"},
       "\"10077/9/0\" is not a version the launcher accepts"},
      {"a version that climbs out", nullptr,
       {"release", "--new", "@/v2", "--version", "../x", "-o", "@/out"},
       "\"../x\" is not a version"},
      {"a launcher version with a slash", nullptr,
       {"release", "--launcher", "--new", "@/v2", "--version", "1.0/2", "-o", "@/out"},
       "is not a version"},
      {"old and new versions equal", nullptr,
       {"release", "--new", "@/v2", "--version", "10077_2_0", "--old", "@/v1", "--old-version",
        "10077_2_0", "-o", "@/out"},
       "--old-version and --version are both"},
      {"an empty source", [](test::TempDir& d) { fs::create_directories(d.Path("empty")); },
       {"release", "--new", "@/empty", "--version", "10077_2_0", "-o", "@/out"},
       "holds no files"},
      {"a source that is not there", nullptr,
       {"release", "--new", "@/nothing", "--version", "10077_2_0", "-o", "@/out"},
       "is not a folder"},
      {"the source's own map", [](test::TempDir& d) { d.Write("v2/version_map.txt", "{}"); },
       {"release", "--new", "@/v2", "--version", "10077_2_0", "-o", "@/out"},
       "\"version_map.txt\" is a file the launcher writes itself"},
      {"a launcher release writing the settings",
       [](test::TempDir& d) { d.Write("v2/save/setting.json", "{}"); },
       {"release", "--launcher", "--new", "@/v2", "--version", "1.0.2", "-o", "@/out"},
       "working folder \"save/\""},
      {"a file named like another's resume record",
       [](test::TempDir& d) { d.Write("v2/KORV.exe.cfg", "x"); },
       {"release", "--new", "@/v2", "--version", "10077_2_0", "-o", "@/out"},
       "working file of \"KORV.exe\""},
      {"a missing old folder", nullptr,
       {"release", "--new", "@/v2", "--version", "10077_2_0", "--old", "@/gone", "--old-version",
        "10077_1_0", "-o", "@/out"},
       "\"@/gone\" is not a folder"},
      {"-o naming a file", [](test::TempDir& d) { d.Write("out", "a file"); },
       {"release", "--new", "@/v2", "--version", "10077_2_0", "-o", "@/out"},
       "-o \"@/out\" is a file"},
      {"a misspelt option", nullptr,
       {"release", "--new", "@/v2", "--versoin", "10077_2_0", "-o", "@/out"},
       "unknown option \"--versoin\"; did you mean \"--version\"?"},
      {"a content server that is no address", nullptr,
       {"gate", "--dlc", "not a url", "-o", "@/out/get/urls"},
       "--dlc \"not a url\" is not an address"},
      {"plain http to another machine", nullptr,
       {"gate", "--dlc", "http://cdn.example.com/", "-o", "@/out/get/urls"},
       "is not an address"},
      {"a switch that is not true or false", nullptr,
       {"gate", "--dlc", "https://cdn.example.com/", "--pre-dlc-check", "yes", "-o",
        "@/out/get/urls"},
       "--pre-dlc-check takes true or false"},
      {"a pre-download server that is no address", nullptr,
       {"predownload", "--cdn", "ftp://x/", "-o", "@/out/pre_download"},
       "--cdn \"ftp://x/\" is not an address"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Every row gets its own folder with fresh copies of v1 and v2, so one row's setup and output
    // cannot affect the next.
    test::TempDir dir;
    fs::copy(dir_.Path("v1"), dir.Path("v1"), fs::copy_options::recursive);
    fs::copy(dir_.Path("v2"), dir.Path("v2"), fs::copy_options::recursive);
    if (row.setup) row.setup(dir);
    // Replaces every "@" with the row's folder, so "@/out" becomes "<dir>/out". Messages that
    // quote a path, such as "-o \"@/out\" is a file", are expanded the same way.
    auto expand = [&](std::string text) {
      for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir.path());
      return text;
    };
    std::vector<std::string> args;
    for (const std::string& arg : row.args) args.push_back(expand(arg));
    auto [code, output] = Run(args);
    // Only a nonzero exit is required here; the exact code is not pinned.
    EXPECT_NE(code, 0) << output;
    EXPECT_NE(output.find(expand(row.message)), std::string::npos) << output;
    EXPECT_FALSE(LooksPublished(dir.Path("out"))) << output;
    // The gate and predownload rows name these outputs, so neither may exist after a refusal.
    EXPECT_FALSE(fs::exists(dir.Path("out/get/urls")));
    EXPECT_FALSE(fs::exists(dir.Path("out/pre_download")));
  }
}

// The first release into out succeeds. The second, without --force, must fail and name the version
// already there.
TEST_F(PublishToolTest, APublishedVersionIsReplacedOnlyWithForce) {
  ASSERT_EQ(Run({"release", "--new", dir_.Path("v1"), "--version", "10077_1_0", "-o",
                 dir_.Path("out")}).first, 0);
  auto [code, output] = Run({"release", "--new", dir_.Path("v2"), "--version", "10077_2_0",
                             "-o", dir_.Path("out")});
  EXPECT_NE(code, 0);
  EXPECT_NE(output.find("already holds a published version_map.txt (version \"10077_1_0\")"),
            std::string::npos)
      << output;
  std::string version;
  // The return value is not checked; the comparison on the next line catches a failed read.
  core::ReadMapVersion(dir_.Path("out/version_map.txt"), version, "");
  EXPECT_EQ(version, "10077_1_0");
  // The refused release must leave no v2 files behind in out.
  EXPECT_FALSE(fs::exists(dir_.Path("out/data/new.bin")));

  // A launcher release beside the game's is another map, not a replacement.
  ASSERT_EQ(Run({"release", "--launcher", "--new", dir_.Path("v1/data"), "--version", "1.0.1",
                 "-o", dir_.Path("out")}).first, 0);
  // With --force, the game map becomes v2's while the launcher map written just before stays at
  // 1.0.1.
  ASSERT_EQ(Run({"release", "--force", "--new", dir_.Path("v2"), "--version", "10077_2_0",
                 "-o", dir_.Path("out")}).first, 0);
  core::ReadMapVersion(dir_.Path("out/version_map.txt"), version, "");
  EXPECT_EQ(version, "10077_2_0");
  core::ReadMapVersion(dir_.Path("out/launcher_version_map.txt"), version, "");
  EXPECT_EQ(version, "1.0.1");
  EXPECT_TRUE(fs::exists(dir_.Path("out/data/new.bin")));
}

TEST_F(PublishToolTest, AMapWrittenIntoItsFolderLeavesItselfOut) {
  // The second run finds the map written by the first inside the folder it maps, so it has to
  // leave that file out again.
  for (int run = 0; run < 2; ++run) {
    auto [code, output] = Run({"map", "--launcher", dir_.Path("v1"), "1.0.1", "-o",
                               dir_.Path("v1/launcher_version_map.txt")});
    ASSERT_EQ(code, 0) << output;
  }
  core::VersionMap map;
  std::string error;
  ASSERT_TRUE(core::ReadVersionMap(dir_.Path("v1/launcher_version_map.txt"), map, error));
  EXPECT_EQ(map.count("launcher_version_map.txt"), 0u);
  // Only KORV.exe and data/same.bin are counted.
  EXPECT_EQ(map.size(), 2u);
}

// The answer's options are a JSON document stored as a string inside another, hence the escaped
// quotes in these raw strings.
TEST_F(PublishToolTest, GateAndPreDownloadAnswersCarryWhatThePublisherAsked) {
  ASSERT_EQ(Run({"gate", "--dlc", "https://cdn.example.com/game/", "--use-web-extra-param",
                 "true", "--delete-log-txt", "false", "--pre-dlc-check", "true", "--pre-dlc",
                 "http://127.0.0.1:8080/next/", "-o", dir_.Path("urls")}).first, 0);
  const std::string gate = dir_.Read("urls");
  for (const char* part : {R"(\"UseWebExtraParam\":true)", R"(\"DeleteLogTXT\":false)",
                           R"(\"PreDlcCheck\":true)", R"(\"PreDlcAddr\":[\"http://127.0.0.1:8080/next/\"])"}) {
    EXPECT_NE(gate.find(part), std::string::npos) << part << " in " << gate;
  }
  // Repeated --cdn options gather into one address array, in the order given.
  ASSERT_EQ(Run({"predownload", "--cdn", "https://a.example.com/next/", "--cdn",
                 "https://b.example.com/next/", "-o", dir_.Path("pre_download")}).first, 0);
  EXPECT_NE(dir_.Read("pre_download")
                .find(R"({\"JAPAN_pc_addr\":[\"https://a.example.com/next/\",\"https://b.example.com/next/\"]})"),
            std::string::npos)
      << dir_.Read("pre_download");
}

TEST_F(PublishToolTest, HelpAnswersWithoutCreatingAnything) {
  const std::vector<std::vector<std::string>> asks = {
      {"--help"}, {"-h"}, {"help"}, {"help", "gate"}, {"release", "--help"},
      {"release", "--new", "x", "--help"}, {"gate", "-h"}, {"verify", "--help"},
      {"predownload", "--help"}, {"map", "--help"}, {"diff", "--help"}, {"apply", "--help"},
  };
  for (const auto& ask : asks) {
    SCOPED_TRACE(ask.back());
    test::TempDir cwd;
    // The shell enters an empty temporary folder and then execs the tool, with $0 set to
    // VLM_PUBLISH_BIN and the remaining arguments passed along. Any file or folder the tool
    // creates would then show up in cwd.
    std::vector<std::string> args = {"-c", "cd '" + cwd.path() + "' && exec \"$0\" \"$@\"",
                                     VLM_PUBLISH_BIN};
    args.insert(args.end(), ask.begin(), ask.end());
    auto [code, output] = test::RunProcess("/bin/sh", args, {}, std::chrono::seconds(30));
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("usage: vlm-publish"), std::string::npos) << output;
    EXPECT_TRUE(fs::is_empty(cwd.path()));
  }
  // Every option of release is in its help, with an example.
  auto [code, output] = Run({"release", "--help"});
  for (const char* option : {"--new", "--version", "--out", "--old", "--old-version", "--suffix",
                             "--max-patch-size", "--launcher", "--root-layout", "--force",
                             "example:"}) {
    EXPECT_NE(output.find(option), std::string::npos) << option;
  }
  // A misspelt command exits with 1 and suggests the nearest command name.
  std::tie(code, output) = Run({"relase"});
  EXPECT_EQ(code, 1);
  EXPECT_NE(output.find("did you mean \"release\"?"), std::string::npos) << output;
}

class VerifyTest : public PublishToolTest {
 public:
  // `sign`: options added to every command, e.g. the key to sign with.
  void PublishTree(const std::vector<std::string>& sign = {}) {
    const std::string www = dir_.Path("www");
    // Each call starts from an empty www, so rows never see the previous row's changes.
    fs::remove_all(www);
    auto with = [&](std::vector<std::string> args) {
      args.insert(args.end(), sign.begin(), sign.end());
      return args;
    };
    // www/A is a full release of v1. www/B is v2, with patches from v1 (10077_1_0). The gate
    // points its DLC address at B and its pre-download address at A.
    ASSERT_EQ(Run(with({"release", "--new", dir_.Path("v1"), "--version", "10077_1_0", "-o",
                        www + "/A"})).first, 0);
    ASSERT_EQ(Run(with({"release", "--new", dir_.Path("v2"), "--version", "10077_2_0", "--old",
                        dir_.Path("v1"), "--old-version", "10077_1_0", "-o", www + "/B"})).first, 0);
    ASSERT_EQ(Run(with({"gate", "--dlc", "https://127.0.0.1:8443/B/", "--pre-dlc",
                        "https://127.0.0.1:8443/A/", "-o", www + "/gate/get/urls"})).first, 0);
  }

  // Rewrites one entry of a map or patch list, as a broken publishing script would.
  void SetEntry(const std::string& mapFile, const std::string& name, const std::string& md5,
                int64_t size) {
    // The map is parsed, one entry is replaced, and it is written back under the same version. A
    // signed map therefore no longer matches its signature.
    core::VersionMap map;
    std::string error, text = dir_.Read(mapFile);
    ASSERT_TRUE(core::ParseVersionMap(text, map, error)) << error;
    const std::string version = core::MapVersionOf(map, text);
    map[name] = core::FileEntry{md5, size};
    ASSERT_TRUE(core::WriteVersionMap(dir_.Path(mapFile), map, version));
  }
};

TEST_F(VerifyTest, FindsWhatDiffersFromTheMapsAndPassesAGoodTree) {
  struct Row {
    const char* what;
    std::function<void(VerifyTest&)> spoil;
    const char* finding;  // nullptr: the tree is good
  };
  const Row rows[] = {
      {"a good tree", nullptr, nullptr},
      {"a corrupted file",
       [](VerifyTest& t) {
         // Overwrites one byte at offset 100, well inside the 2000-byte file, so its MD5 no longer
         // matches the map.
         std::fstream f(t.dir_.Path("www/B/data/new.bin"), std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(100);
         f.put('\x5a');
       },
       "B/data/new.bin: MD5"},
      {"a wrong size",
       [](VerifyTest& t) {
         const std::string md5 = testkit::Md5HexOfFile(t.dir_.Path("www/B/data/same.bin"));
         // The MD5 stays correct and only the size is wrong: the file holds 3000 bytes while the
         // map claims 2999.
         t.SetEntry("www/B/version_map.txt", "data/same.bin", md5, 2999);
       },
       "B/data/same.bin: size 3000, the map says 2999"},
      {"a missing file", [](VerifyTest& t) { fs::remove(t.dir_.Path("www/B/data/new.bin")); },
       "B/data/new.bin: missing"},
      {"a patch that makes another file",
       [](VerifyTest& t) {
         // A well-formed patch, listed with its own MD5 and size, for the wrong output.
         const std::string patch = t.dir_.Path("www/B/patchs/10077_1_0/KORV.exe.patch");
         // Diffing v1's KORV.exe against itself gives a valid patch that rebuilds v1's program,
         // not v2's. Because it is listed with its own correct MD5 and size, only actually
         // rebuilding it reveals the wrong output.
         ASSERT_EQ(t.Run({"diff", t.dir_.Path("v1/KORV.exe"), t.dir_.Path("v1/KORV.exe"), patch})
                       .first, 0);
         t.SetEntry("www/B/patchs/10077_1_0/patch_list.txt", "KORV.exe",
                    testkit::Md5HexOfFile(patch), fs::file_size(patch));
       },
       "KORV.exe.patch: rebuilds \"KORV.exe\""},
      {"a gate naming a folder outside the tree",
       [](VerifyTest& t) {
         ASSERT_EQ(t.Run({"gate", "--dlc", "https://127.0.0.1:8443/C/", "-o",
                          t.dir_.Path("www/gate/get/urls")}).first, 0);
       },
       "DlcAddr \"https://127.0.0.1:8443/C/\" names no version_map.txt in the tree"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    PublishTree();  // a fresh tree for every row
    if (row.spoil) row.spoil(*this);
    auto [code, output] = Run({"verify", dir_.Path("www")});
    // The count is 2 maps, A and B, and 5 files: A's two plus B's three.
    EXPECT_NE(output.find("verify " + dir_.Path("www") + ": 2 maps, 5 files"), std::string::npos) << output;
    if (!row.finding) {
      EXPECT_EQ(code, 0) << output;
      EXPECT_NE(output.find("1 patches (1 rebuilt), 1 gate answers: good"), std::string::npos)
          << output;
    } else {
      EXPECT_EQ(code, 4) << output;
      EXPECT_NE(output.find(row.finding), std::string::npos) << output;
      // Each spoilt row must produce exactly one problem, so a single fault is not also reported
      // as a second one.
      EXPECT_NE(output.find(": 1 problem\n"), std::string::npos) << output;
    }
  }
}

// With the public key, verify takes a tree only as a launcher holding that key would: two
// maps, the patch list and the gate's options, each signed for what it is and unexpired.
TEST_F(VerifyTest, WithTheKeyEverySignatureMustHoldAsTheLauncherChecksIt) {
  // Two key pairs are created. Verify is given the matching .pub file, picked by each row's
  // verifyKey.
  const std::string key = dir_.Path("publisher.key"), other = dir_.Path("other.key");
  ASSERT_EQ(Run({"keygen", "-o", key}).first, 0);
  ASSERT_EQ(Run({"keygen", "-o", other}).first, 0);
  struct Row {
    const char* what;
    std::vector<std::string> sign;  // "@" stands for the key's file
    std::function<void(VerifyTest&)> spoil;
    const char* verifyKey;  // the .pub file verify is given
    const char* finding;    // nullptr: the tree is good
  };
  const Row rows[] = {
      {"a signed tree", {"--sign-key", "@"}, nullptr, "publisher", nullptr},
      {"an unsigned tree", {}, nullptr, "publisher", "A/version_map.txt.sig: signature missing"},
      {"another publisher's key", {"--sign-key", "@"}, nullptr, "other",
       "B/patchs/10077_1_0/patch_list.txt.sig: signature does not match"},
      {"a map changed after signing", {"--sign-key", "@"},
       [](VerifyTest& t) {
         // Another file in its place, and the map made to agree with it.
         testkit::WriteRandomFile(t.dir_.Path("www/B/data/new.bin"), 2000, 99);
         t.SetEntry("www/B/version_map.txt", "data/new.bin",
                    testkit::Md5HexOfFile(t.dir_.Path("www/B/data/new.bin")), 2000);
       },
       "publisher", "B/version_map.txt.sig: signature does not match"},
      {"gate options changed after signing", {"--sign-key", "@"},
       [](VerifyTest& t) {
         std::string gate = t.dir_.Read("www/gate/get/urls");
         const size_t at = gate.find("\\\"PatchOption\\\":2");
         ASSERT_NE(at, std::string::npos) << gate;
         // 17 is the length of \"PatchOption\":2 as it appears in the file. The replacement has
         // the same length, so only the value changes.
         gate.replace(at, 17, "\\\"PatchOption\\\":0");
         std::ofstream(t.dir_.Path("www/gate/get/urls")) << gate;
       },
       "publisher", "urls \"Others\": signature does not match"},
      {"expired signatures", {"--sign-key", "@", "--expires", "1000"}, nullptr, "publisher",
       "A/version_map.txt.sig: signature expired"},
      {"a map signed as a launcher's", {"--sign-key", "@", "--sign-kind", "launcher"}, nullptr,
       "publisher", "A/version_map.txt.sig: signature for another kind of document"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // "@" in a row's signing options becomes the path of the publisher key.
    std::vector<std::string> sign = row.sign;
    for (std::string& arg : sign)
      if (arg == "@") arg = key;
    PublishTree(sign);
    if (row.spoil) row.spoil(*this);
    auto [code, output] =
        Run({"verify", dir_.Path("www"), "--key", dir_.Path(std::string(row.verifyKey) + ".key.pub")});
    if (!row.finding) {
      EXPECT_EQ(code, 0) << output;
      // There are four signatures: the two maps, B's patch list, and the gate's options.
      EXPECT_NE(output.find("1 gate answers, 4 signatures: good"), std::string::npos) << output;
    } else {
      EXPECT_EQ(code, 4) << output;
      EXPECT_NE(output.find(row.finding), std::string::npos) << output;
    }
  }
  // The key as "PublisherKey" holds it serves as well; a key that is not one is refused.
  PublishTree({"--sign-key", key});
  // --key also accepts the public key's text itself instead of the path to its file.
  EXPECT_EQ(Run({"verify", dir_.Path("www"), "--key", dir_.Read("publisher.key.pub")}).first, 0);
  auto [code, output] = Run({"verify", dir_.Path("www"), "--key", "not-a-key"});
  EXPECT_EQ(code, 1) << output;
  EXPECT_NE(output.find("--key takes a public key"), std::string::npos) << output;
}

}  // namespace
}  // namespace vlm::publish
