// What a content server's maps, a write that fails and an apply that never finished must
// not make the launcher do, tried with vlm-headless against nginx and small releases made
// by vlm-publish.

#include <json/json.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "e2e_fixture.h"
#include "pipeline/apply_update_state.h"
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
  // "patchA" (A) and "patchB" (B with a patch of the program from A).
  void PublishPatchedReleases() {
    const std::string gameA = dir_.Path("patchA"), gameB = dir_.Path("patchB");
    std::string program = testkit::RandomBytes(60000, 1);
    ASSERT_TRUE(util::MakeDirs(gameA + "/KORV_Data"));
    ASSERT_TRUE(util::WriteStringToFile(gameA + "/KORV", program));
    testkit::WriteRandomFile(gameA + "/KORV_Data/a.bin", 3000, 2);
    for (size_t i = 100; i < program.size(); i += 1000) program[i] = static_cast<char>(i);
    ASSERT_TRUE(util::MakeDirs(gameB + "/KORV_Data"));
    ASSERT_TRUE(util::WriteStringToFile(gameB + "/KORV", program));
    testkit::WriteRandomFile(gameB + "/KORV_Data/a.bin", 3000, 3);
    auto [a, aOutput] = vlm::test::RunProcess(
        Publish(), {"release", "--new", gameA, "--version", kVersionA, "-o", wwwDir() + "/patchA"});
    ASSERT_EQ(a, 0) << aOutput;
    auto [b, bOutput] = vlm::test::RunProcess(
        Publish(), {"release", "--new", gameB, "--version", kVersionB, "-o", wwwDir() + "/patchB",
                    "--old", gameA, "--old-version", kVersionA});
    ASSERT_EQ(b, 0) << bOutput;
    ASSERT_TRUE(fs::exists(wwwDir() + "/patchB/patchs/" + kVersionA + "/KORV.patch"));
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

// A long map whose files the server does not have: the pass ends with the download's
// error after the first files, and nothing is staged for the files that never started.
TEST_F(PassFaultsE2E, MapOfMissingFilesStopsEarlyAndStagesNothingForTheRest) {
  PublishSmallRelease("missing", "10077_1_0");
  const std::string mapPath = wwwDir() + "/missing/version_map.txt";
  std::string text;
  Json::Value root;
  ASSERT_TRUE(util::ReadFileToString(mapPath, text));
  ASSERT_TRUE(util::ParseJson(text, root));
  const int missing = 3000;
  for (int i = 0; i < missing; ++i) {
    Json::Value entry(Json::objectValue);
    entry["md5"] = testkit::Md5Hex("missing " + std::to_string(i));
    entry["size"] = 1000 + i;
    root["list"]["KORV_Data/missing/m" + std::to_string(i) + ".bin"] = entry;
  }
  ASSERT_TRUE(util::WriteStringToFile(mapPath, util::StyledJson(root)));
  StartServer();
  PublishGate("missing");

  auto [code, output] = RunHeadless({"--install"});
  EXPECT_EQ(code, 15) << output;
  EXPECT_NE(output.find("404"), std::string::npos) << output;
  size_t staged = 0;
  for (auto it = fs::recursive_directory_iterator(updateDir());
       it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) ++staged;
  }
  // A data file and its record for each file that started. How many start before the
  // first file has failed on every server depends on how fast 404s come back (60-70 files
  // on an idle machine, fewer under load); staging the whole map would be 6000.
  EXPECT_LE(staged, 600u);
  size_t asked = 0;
  for (const auto& request : server_->Requests())
    asked += request.uri.find("/missing/KORV_Data/missing/") != std::string::npos;
  EXPECT_GT(asked, 0u);
  EXPECT_LE(asked, 900u);  // not three for each of the 3000
}

// Links planted where the launcher's staging folder and a game sub-folder belong are
// replaced by real folders: the installed files are the release's, and nothing is
// written where the links pointed.
TEST_F(PassFaultsE2E, FolderLinksInTheLauncherAndGameFoldersAreNotFollowed) {
  PublishSmallRelease("linked", "10077_1_0");
  StartServer();
  PublishGate("linked");
  const std::string outsideUpdate = dir_.Path("outside-update");
  const std::string outsideData = dir_.Path("outside-data");
  for (const std::string& folder : {outsideUpdate, outsideData}) {
    ASSERT_TRUE(util::MakeDirs(folder));
    ASSERT_TRUE(util::WriteStringToFile(folder + "/keep.txt", "keep"));
  }
  fs::remove_all(updateDir());
  fs::create_directory_symlink(outsideUpdate, updateDir());
  ASSERT_TRUE(util::MakeDirs(gameDir()));
  fs::create_directory_symlink(outsideData, gameDir() + "/KORV_Data");

  auto [code, output] = RunHeadless({"--install"});
  ASSERT_EQ(code, 0) << output;
  core::VersionMap map;
  std::string error;
  ASSERT_TRUE(core::ReadVersionMap(wwwDir() + "/linked/version_map.txt", map, error)) << error;
  ExpectMatchesMap(gameDir(), map);
  EXPECT_FALSE(fs::is_symlink(updateDir()));
  EXPECT_FALSE(fs::is_symlink(gameDir() + "/KORV_Data"));
  for (const std::string& folder : {outsideUpdate, outsideData}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    std::string kept;
    EXPECT_TRUE(util::ReadFileToString(folder + "/keep.txt", kept));
    EXPECT_EQ(kept, "keep");
  }
}

// The game folder's volume fills up while an update is applied: the pass fails naming
// the full folder, the installed map still says A and every file is whole (A's or B's);
// with room again the next run finishes byte-exact.
TEST_F(PassFaultsE2E, FullDiskDuringApplyFailsCleanlyAndRecovers) {
  const std::string gameA = dir_.Path("fullA"), gameB = dir_.Path("fullB");
  testkit::WriteRandomFile(gameA + "/KORV", 200000, 1);
  testkit::WriteRandomFile(gameA + "/KORV_Data/a.bin", 3000, 2);
  testkit::WriteRandomFile(gameB + "/KORV", 200000, 3);
  testkit::WriteRandomFile(gameB + "/KORV_Data/a.bin", 3000, 2);
  testkit::WriteRandomFile(gameB + "/KORV_Data/big.bin", 3 << 20, 4);
  for (const auto& [game, version] : {std::pair{gameA, "10077_1_0"}, {gameB, "10077_2_0"}}) {
    const std::string name = game == gameA ? "fullA" : "fullB";
    auto [published, output] = vlm::test::RunProcess(
        Publish(), {"release", "--new", game, "--version", version, "-o", wwwDir() + "/" + name});
    ASSERT_EQ(published, 0) << output;
  }
  core::VersionMap mapA, mapB;
  std::string error;
  ASSERT_TRUE(core::ReadVersionMap(wwwDir() + "/fullA/version_map.txt", mapA, error)) << error;
  ASSERT_TRUE(core::ReadVersionMap(wwwDir() + "/fullB/version_map.txt", mapB, error)) << error;

  ASSERT_TRUE(util::MakeDirs(gameDir()));
  if (::mount("tmpfs", gameDir().c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "a small volume needs mount (root): " << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{gameDir()};
  StartServer();
  PublishGate("fullA");
  auto [installed, installOutput] = RunHeadless({"--install"});
  ASSERT_EQ(installed, 0) << installOutput;
  std::string installedMap;
  ASSERT_TRUE(util::ReadFileToString(gameDir() + "/version_map.txt", installedMap));

  PublishGate("fullB");
  auto [code, output] = RunHeadless({"--update"});
  EXPECT_EQ(code, 16) << output;
  EXPECT_NE(output.find("disk full:" + gameDir()), std::string::npos) << output;
  std::string map;
  ASSERT_TRUE(util::ReadFileToString(gameDir() + "/version_map.txt", map));
  EXPECT_EQ(map, installedMap);
  for (const auto& [name, entry] : mapB) {
    const std::string md5 = testkit::Md5HexOfFile(gameDir() + "/" + name);
    const auto old = mapA.find(name);
    EXPECT_TRUE(md5.empty() || md5 == entry.md5 || (old != mapA.end() && md5 == old->second.md5))
        << name << " is neither A's nor B's";
  }

  ASSERT_EQ(::mount("tmpfs", gameDir().c_str(), "tmpfs", MS_REMOUNT, "size=64m"), 0)
      << std::strerror(errno);
  auto [rerun, rerunOutput] = RunHeadless({"--update"});
  ASSERT_EQ(rerun, 0) << rerunOutput;
  ExpectMatchesMap(gameDir(), mapB);
}

// The installed program was changed on the disk (the map cannot tell), so the patch from
// A makes something other than B's program: the update fetches that file whole instead
// of stopping every update with the apply's failure.
TEST_F(PassFaultsE2E, APatchThatMakesTheWrongFileFallsBackToTheWholeFile) {
  PublishPatchedReleases();
  StartServer();
  PublishGate("patchA");
  auto [installed, installOutput] = RunHeadless({"--install"});
  ASSERT_EQ(installed, 0) << installOutput;
  std::string changed;
  ASSERT_TRUE(util::ReadFileToString(gameDir() + "/KORV", changed));
  for (size_t i = 0; i < changed.size(); i += 7) changed[i] = static_cast<char>(~changed[i]);
  ASSERT_TRUE(util::WriteStringToFile(gameDir() + "/KORV", changed));

  PublishGate("patchB");
  auto [code, output] = RunHeadless({"--update"});
  ASSERT_EQ(code, 0) << output;
  core::VersionMap mapB;
  std::string error;
  ASSERT_TRUE(core::ReadVersionMap(wwwDir() + "/patchB/version_map.txt", mapB, error)) << error;
  ExpectMatchesMap(gameDir(), mapB);
  int patchRequests = 0, wholeRequests = 0;
  for (const auto& r : server_->Requests()) {
    if (r.uri.find("/patchB/patchs/") != std::string::npos && r.uri.find("/KORV.patch") != std::string::npos)
      ++patchRequests;
    if (r.uri.size() >= 12 && r.uri.compare(r.uri.size() - 12, 12, "/patchB/KORV") == 0) ++wholeRequests;
  }
  EXPECT_GE(patchRequests, 1);
  EXPECT_EQ(wholeRequests, 1);
}

// The patch applier makes its output in the staging folder; a link planted at that name
// is replaced, never written through.
TEST_F(PassFaultsE2E, APatchNeverWritesThroughALinkAtItsOutput) {
  PublishPatchedReleases();
  StartServer();
  PublishGate("patchA");
  auto [installed, installOutput] = RunHeadless({"--install"});
  ASSERT_EQ(installed, 0) << installOutput;
  ASSERT_TRUE(util::WriteStringToFile(dir_.Path("victim"), "not the launcher's"));
  ASSERT_TRUE(util::MakeDirs(updateDir()));
  fs::create_symlink(dir_.Path("victim"), updateDir() + "/KORV");

  PublishGate("patchB");
  auto [code, output] = RunHeadless({"--update"});
  ASSERT_EQ(code, 0) << output;
  std::string kept;
  ASSERT_TRUE(util::ReadFileToString(dir_.Path("victim"), kept));
  EXPECT_EQ(kept, "not the launcher's");
  core::VersionMap mapB;
  std::string error;
  ASSERT_TRUE(core::ReadVersionMap(wwwDir() + "/patchB/version_map.txt", mapB, error)) << error;
  ExpectMatchesMap(gameDir(), mapB);
  EXPECT_FALSE(fs::is_symlink(gameDir() + "/KORV"));
}

// An update to B is killed while it moves files into the game folder; then C, which has
// A's content again, goes live. Every file B's apply may have moved is named on the disk
// before it moves, so the update to C measures it instead of trusting the map of A.
TEST_F(PassFaultsE2E, AKillWhileMovingLeavesNoFileTheNextVersionCannotAccountFor) {
  const int files = 1500;
  const std::string gameA = dir_.Path("moveA"), gameB = dir_.Path("moveB");
  for (int i = 0; i < files; ++i) {
    const std::string name = "/KORV_Data/f" + std::to_string(i) + ".bin";
    testkit::WriteRandomFile(gameA + name, 200, 10 + i);
    testkit::WriteRandomFile(gameB + name, 200, 100000 + i);
  }
  testkit::WriteRandomFile(gameA + "/KORV", 4000, 1);
  testkit::WriteRandomFile(gameB + "/KORV", 4000, 2);
  const std::pair<std::string, std::string> releases[] = {
      {gameA, "10077_1_0"}, {gameB, "10077_2_0"}, {gameA, "10077_3_0"}};
  for (const auto& [game, version] : releases) {
    auto [published, publishOutput] = vlm::test::RunProcess(
        Publish(), {"release", "--new", game, "--version", version, "-o", wwwDir() + "/move" + version});
    ASSERT_EQ(published, 0) << publishOutput;
  }
  core::VersionMap mapA, mapC;
  std::string error;
  ASSERT_TRUE(core::ReadVersionMap(wwwDir() + "/move10077_1_0/version_map.txt", mapA, error));
  ASSERT_TRUE(core::ReadVersionMap(wwwDir() + "/move10077_3_0/version_map.txt", mapC, error));
  StartServer();
  PublishGate("move10077_1_0");
  auto [installed, installOutput] = RunHeadless({"--install"});
  ASSERT_EQ(installed, 0) << installOutput;

  PublishGate("move10077_2_0");
  vlm::test::ChildProcess child;
  ASSERT_TRUE(child.Start(VLM_HEADLESS_BIN, HeadlessArgs({"--update"}), Env()));
  ASSERT_TRUE(child.WaitForOutput("[game] Applying", std::chrono::seconds(120))) << child.output();
  // Killed once a good part of the files has left the staging folder.
  const std::string staged = updateDir() + "/KORV_Data";
  for (;;) {
    std::error_code ec;
    long left = 0;
    for (auto it = fs::directory_iterator(staged, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
      ++left;
    if (ec || left <= files - 300 || child.Wait(std::chrono::milliseconds(0))) break;
  }
  child.Kill(SIGKILL);
  ASSERT_TRUE(child.Wait(std::chrono::seconds(10)).has_value());

  // Whatever differs from A on the disk is named by the list.
  ApplyList list;
  ASSERT_TRUE(ReadApplyList(updateDir() + "/apply_list.txt", list));
  std::set<std::string> named(list.applied.begin(), list.applied.end());
  named.insert(list.moving.begin(), list.moving.end());
  int moved = 0;
  for (const auto& [name, entry] : mapA) {
    if (testkit::Md5HexOfFile(gameDir() + "/" + name) == entry.md5) continue;
    ++moved;
    EXPECT_TRUE(named.count(name)) << name << " moved but is not in the apply list";
  }
  EXPECT_GT(moved, 0);

  PublishGate("move10077_3_0");
  auto [code, output] = RunHeadless({"--update"});
  ASSERT_EQ(code, 0) << output;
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
