// What a content server's maps, a write that fails and an apply that never finished must
// not make the launcher do, tried with vlm-headless against nginx and small releases made
// by vlm-publish.

#include <json/json.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "e2e_fixture.h"
#include "testkit/test_data.h"
#include "util/file_util.h"

namespace vlm::pipeline::test {
namespace {

namespace fs = std::filesystem;

class PassFaultsE2E : public PipelineE2E {
 protected:
  // A two-file game published as release `name` with version `version`.
  void PublishSmallRelease(const std::string& name, const std::string& version,
                           uint64_t seed = 1) {
    const std::string game = dir_.Path("small-" + name);
    testkit::WriteRandomFile(game + "/KORV", 5000, seed);
    testkit::WriteRandomFile(game + "/KORV_Data/a.bin", 3000, 2);
    auto [code, output] = vlm::test::RunProcess(
        Publish(), {"release", "--new", game, "--version", version, "-o", wwwDir() + "/" + name});
    ASSERT_EQ(code, 0) << output;
  }
  // Replaces the version a published map states.
  void SetMapVersion(const std::string& release, const std::string& version) {
    const std::string path = wwwDir() + "/" + release + "/version_map.txt";
    std::string text;
    Json::Value root;
    ASSERT_TRUE(util::ReadFileToString(path, text));
    ASSERT_TRUE(util::ParseJson(text, root));
    root["version"] = version;
    ASSERT_TRUE(util::WriteStringToFile(path, util::StyledJson(root)));
  }
};

// The version names the pre-download folder the files are taken from: one that climbs
// out of it would move files from anywhere into the game.
TEST_F(PassFaultsE2E, MapWhoseVersionIsNoVersionIsRefusedWithNothingTouched) {
  const char* versions[] = {"../../../victim", "10077_1", "10077_1_0/../../../../victim"};
  int n = 0;
  for (const char* version : versions) {
    SCOPED_TRACE(version);
    const std::string release = "S" + std::to_string(n++);
    PublishSmallRelease(release, "10077_1_0");
    SetMapVersion(release, version);
    // What lies where such a version points: files of the map's names, outside.
    const std::string victim = dir_.Path("victim");
    ASSERT_TRUE(util::MakeDirs(victim + "/KORV_Data"));
    ASSERT_TRUE(util::WriteStringToFile(victim + "/KORV", "not the launcher's"));
    ASSERT_TRUE(util::WriteStringToFile(victim + "/KORV_Data/a.bin", "not the launcher's"));
    if (!server_) StartServer();
    PublishGate(release);

    auto [code, output] = RunHeadless({"--install"});
    EXPECT_EQ(code, 12) << output;
    for (const char* name : {"/KORV", "/KORV_Data/a.bin"}) {
      std::string kept;
      EXPECT_TRUE(util::ReadFileToString(victim + name, kept)) << name;
      EXPECT_EQ(kept, "not the launcher's") << name;
      EXPECT_FALSE(fs::exists(gameDir() + name)) << name;
    }
    EXPECT_FALSE(fs::exists(gameDir() + "/tmp_version_map.txt"));
    EXPECT_FALSE(fs::exists(gameDir() + "/version_map.txt"));
  }
}

// An update to B applied `KORV_Data/a.bin` and was abandoned; C, published next, has A's
// content there again. The installed map still says A, the disk holds B.
TEST_F(PassFaultsE2E, FilesOfAnAbandonedApplyAreMeasuredNotTrustedToTheOldMap) {
  // Names of their own: "A" and "B" below the served folder are the shared releases.
  PublishSmallRelease("smallA", "10077_1_0");
  PublishSmallRelease("smallC", "10077_3_0", 3);  // a.bin as in A, the program changed
  StartServer();
  PublishGate("smallA");
  auto [installed, installOutput] = RunHeadless({"--install"});
  ASSERT_EQ(installed, 0) << installOutput;
  ASSERT_TRUE(util::WriteStringToFile(gameDir() + "/KORV_Data/a.bin", "bytes of B"));
  ASSERT_TRUE(util::WriteStringToFile(
      updateDir() + "/apply_list.txt",
      "{\"fileList\": [\"KORV_Data/a.bin\"], \"version\": \"10077_2_0\"}"));

  PublishGate("smallC");
  auto [code, output] = RunHeadless({"--update"});
  ASSERT_EQ(code, 0) << output;
  core::VersionMap mapC;
  std::string error;
  ASSERT_TRUE(core::ReadVersionMap(wwwDir() + "/smallC/version_map.txt", mapC, error)) << error;
  ExpectMatchesMap(gameDir(), mapC);
}

// The launcher's map may only be promoted once the lists that make the fonts and the web
// runtime current are written; a link planted at a launcher file's name is not written
// through.
TEST_F(PassFaultsE2E, LauncherMapStaysUntilTheRuntimeAndFontListsAreWritten) {
  StartServer();
  const std::string release = dir_.Path("launcherRelease");
  util::MakeDirs(release + "/cef");
  util::MakeDirs(release + "/notes");
  ASSERT_TRUE(util::WriteStringToFile(release + "/notes/readme.txt", "notes 1.0.1"));
  ASSERT_TRUE(util::WriteStringToFile(release + "/LomaB.ttf", "font bytes"));
  ASSERT_TRUE(util::WriteStringToFile(release + "/cef/libcef.so", "runtime bytes"));
  auto [published, publishOutput] = vlm::test::RunProcess(
      Publish(), {"release", "--launcher", "--new", release, "--version", "1.0.1", "-o",
                  wwwDir() + "/launcher-cdn"});
  ASSERT_EQ(published, 0) << publishOutput;
  PublishGate("launcher-cdn");
  std::string releasedMap;
  ASSERT_TRUE(util::ReadFileToString(wwwDir() + "/launcher-cdn/launcher_version_map.txt",
                                     releasedMap));
  // A folder where the list belongs: writing it fails.
  ASSERT_TRUE(util::MakeDirs(updateDir() + "/cef_update.txt"));
  // A link where a launcher file belongs: replaced by the file, its target untouched.
  const std::string outside = dir_.Path("outside.txt");
  ASSERT_TRUE(util::WriteStringToFile(outside, "outside, keep"));
  ASSERT_TRUE(util::MakeDirs(launcherDir() + "/notes"));
  fs::create_symlink(outside, launcherDir() + "/notes/readme.txt");

  auto run = [&] {
    return vlm::test::RunProcess(VLM_HEADLESS_BIN, {"--dir", launcherDir(), "--no"}, Env(),
                                 std::chrono::seconds(60));
  };
  auto [failed, failedOutput] = run();
  std::string map;
  util::ReadFileToString(launcherDir() + "/launcher_version_map.txt", map);
  EXPECT_NE(map, releasedMap) << failedOutput;

  fs::remove(updateDir() + "/cef_update.txt");
  auto [code, output] = run();
  ASSERT_EQ(code, 0) << output;
  ASSERT_TRUE(util::ReadFileToString(launcherDir() + "/launcher_version_map.txt", map));
  EXPECT_EQ(map, releasedMap);
  std::string list;
  ASSERT_TRUE(util::ReadFileToString(updateDir() + "/cef_update.txt", list));
  EXPECT_NE(list.find("\"cef/libcef.so\""), std::string::npos);
  std::string text;
  EXPECT_FALSE(fs::is_symlink(launcherDir() + "/notes/readme.txt"));
  ASSERT_TRUE(util::ReadFileToString(launcherDir() + "/notes/readme.txt", text));
  EXPECT_EQ(text, "notes 1.0.1");
  ASSERT_TRUE(util::ReadFileToString(outside, text));
  EXPECT_EQ(text, "outside, keep");
}

// A base configuration that cannot be read leaves only the built-in gates; when those
// fail, the failure names the file rather than only the host name it could not resolve.
TEST_F(PassFaultsE2E, UnreadableSettingsAreNamedWhenTheGateFails) {
  ASSERT_TRUE(util::WriteStringToFile(launcherDir() + "/save/setting.json", "{\"GateURLs\": ["));
  auto [code, output] = RunHeadless({"--install"});
  EXPECT_EQ(code, 11) << output;
  EXPECT_NE(output.find("save/setting.json is not a JSON object"), std::string::npos) << output;
}

// A runtime folder another user owns is refused for the locks; the message names that
// cause, not another launcher.
TEST_F(PassFaultsE2E, ForeignRuntimeFolderIsNamedAsTheCause) {
  const std::string runtime = dir_.Path("foreign-run");
  ASSERT_TRUE(util::MakeDirs(runtime));
  ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0) << std::strerror(errno);
  auto env = Env();
  env["VLM_RUNTIME_DIR"] = runtime;
  auto [code, output] =
      vlm::test::RunProcess(VLM_HEADLESS_BIN, HeadlessArgs({"--install"}), env);
  EXPECT_EQ(code, 2) << output;
  EXPECT_NE(output.find("runtime folder"), std::string::npos) << output;
  EXPECT_EQ(output.find("another launcher"), std::string::npos) << output;
}

}  // namespace
}  // namespace vlm::pipeline::test
