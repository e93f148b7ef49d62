// The fault server in front of each kind of document and file an install fetches: every
// run of vlm-headless ends in success with the release's bytes, or on the failure path of
// that document, within its timeouts; never a wrong file reported as installed.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include <json/json.h>

#include "core/version_map.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "testkit/fault_server.h"
#include "testkit/test_data.h"
#include "util/file_util.h"

namespace vlm::pipeline::test {
namespace {

namespace fs = std::filesystem;
using testkit::FaultServer;
using F = FaultServer::Fault;

class FaultCampaignE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    server_.SetDripRate(64 * 1024);
    const std::string game = dir_.Path("game-src");
    testkit::WriteRandomFile(game + "/KORV", 300000, 1);
    testkit::WriteRandomFile(game + "/KORV_Data/a.bin", 3000, 2);
    Run({"release", "--new", game, "--version", "10077_1_0", "-o", dir_.Path("www/S")});
    Run({"gate", "--dlc", server_.Url() + "S/", "-o", dir_.Path("www/gate/get/urls")});
    server_.AddFile("ip", "127.0.0.1\n");
    for (auto it = fs::recursive_directory_iterator(dir_.Path("www"));
         it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file()) continue;
      std::string content;
      ASSERT_TRUE(util::ReadFileToString(it->path().string(), content));
      server_.AddFile(fs::relative(it->path(), dir_.Path("www")).generic_string(), content);
    }
    std::string error;
    ASSERT_TRUE(core::ReadVersionMap(dir_.Path("www/S/version_map.txt"), map_, error)) << error;
  }

  void Run(const std::vector<std::string>& args) {
    auto [code, output] = vlm::test::RunProcess(VLM_PUBLISH_BIN, args);
    ASSERT_EQ(code, 0) << output;
  }

  // A fresh launcher folder whose gate is the fault server; runs an install in it.
  std::pair<int, std::string> Install(const std::string& name) {
    const std::string launcher = dir_.Path("runs/" + name);
    util::MakeDirs(launcher + "/save");
    const std::string base = server_.Url();
    util::WriteStringToFile(launcher + "/save/setting.json",
                            "{\"AllowLoopbackHttp\": true, \"GateURLs\": [\"" + base + "gate/\"], \"IpEchoURL\": \"" + base +
                                "ip\", \"TrackURL\": \"" + base + "track?token=\", "
                                "\"AttributionURL\": \"" + base + "attribution\"}");
    return vlm::test::RunProcess(
        VLM_HEADLESS_BIN, {"--dir", launcher, "--yes", "--quiet", "--install"},
        {{"VLM_RUNTIME_DIR", dir_.Path("run-" + name)},
         {"VLM_AUTOSTART_DIR", dir_.Path("autostart")},
         {"VLM_FONT_DIR", dir_.Path("fonts")}},
        std::chrono::seconds(180));
  }

  // Runs vlm-headless with `action` in the launcher folder runs/`name`.
  std::pair<int, std::string> RunIn(const std::string& name, const std::string& action) {
    return vlm::test::RunProcess(
        VLM_HEADLESS_BIN, {"--dir", dir_.Path("runs/" + name), "--yes", "--quiet", action},
        {{"VLM_RUNTIME_DIR", dir_.Path("run-" + name)},
         {"VLM_AUTOSTART_DIR", dir_.Path("autostart")},
         {"VLM_FONT_DIR", dir_.Path("fonts")}},
        std::chrono::seconds(180));
  }
  void Serve(const std::string& folder) {
    for (auto it = fs::recursive_directory_iterator(dir_.Path(folder));
         it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file()) continue;
      std::string content;
      ASSERT_TRUE(util::ReadFileToString(it->path().string(), content));
      server_.AddFile(fs::relative(it->path(), dir_.Path("www")).generic_string(), content);
    }
  }

  bool GameMatchesMap(const std::string& name) {
    const std::string game = dir_.Path("runs/" + name + "/Velmora Game");
    for (const auto& [file, entry] : map_)
      if (testkit::Md5HexOfFile(game + "/" + file) != entry.md5) return false;
    return true;
  }

  vlm::test::TempDir dir_;
  FaultServer server_;
  core::VersionMap map_;
};

TEST_F(FaultCampaignE2E, EveryDocumentKindEndsInSuccessOrItsFailurePath) {
  struct Target {
    const char* kind;
    const char* path;
    // Exit codes of the failure paths it may lead to: a damaged gate answer can name a
    // server with no map, a damaged map can name contents no file has.
    std::set<int> failureCodes;
  };
  const Target targets[] = {
      {"gate answer", "gate/get/urls", {11, 12, 15}},
      {"game map", "S/version_map.txt", {12, 15}},
      {"file", "S/KORV", {15}},
  };
  struct Fault {
    const char* name;
    F fault;
    int times;
    const char* answer;  // a fixed answer instead of a fault; nullptr: none
  };
  const std::string bigJson = "[" + std::string(70 << 20, ' ') + "]";
  const Fault faults[] = {
      {"reset", F::kResetMidRange, -1, nullptr},
      {"reset once", F::kResetMidRange, 1, nullptr},
      {"500", F::kServerError, -1, nullptr},
      {"404", F::kNotFound, -1, nullptr},
      {"ignored range", F::kIgnoreRange, -1, nullptr},
      {"corrupt", F::kCorrupt, -1, nullptr},
      {"slow drip", F::kSlowDrip, -1, nullptr},
      {"short range", F::kShortRange, -1, nullptr},
      {"truncated json", F::kNone, 0, "{\"DlcAddr\": [\"http://"},
      {"oversized json", F::kNone, 0, ""},
  };
  std::map<std::string, std::pair<int, int>> tally;  // kind -> {succeeded, failed cleanly}
  int run = 0;
  for (const Target& target : targets) {
    for (const Fault& fault : faults) {
      SCOPED_TRACE(std::string(target.kind) + ", " + fault.name);
      // Every other document and file is served as published.
      std::string original;
      ASSERT_TRUE(util::ReadFileToString(dir_.Path(std::string("www/") + target.path), original));
      server_.AddFile(target.path, original);
      if (fault.answer) {
        server_.SetAnswer(target.path, 200, *fault.answer ? std::string(fault.answer) : bigJson);
      } else {
        server_.SetFault(target.path, fault.fault, fault.times);
      }
      const std::string name = "r" + std::to_string(run++);
      auto [code, output] = Install(name);
      if (code == 0) {
        EXPECT_TRUE(GameMatchesMap(name)) << "reported installed with wrong files\n" << output;
        tally[target.kind].first += 1;
      } else {
        EXPECT_TRUE(target.failureCodes.count(code)) << "exit " << code << "\n" << output;
        EXPECT_FALSE(fs::exists(dir_.Path("runs/" + name + "/Velmora Game/version_map.txt")));
        tally[target.kind].second += 1;
      }
      server_.SetFault(target.path, F::kNone, 0);
      server_.ClearAnswer(target.path);
    }
  }
  for (const auto& [kind, counts] : tally)
    std::printf("faults on %s: %d ended installed, %d on the failure path\n", kind.c_str(),
                counts.first, counts.second);
}

// The documents of an update and of the launcher's own release: "Others" inside the gate
// answer, the patch list, a patch, the launcher's map and a launcher file. Each run
// updates a copy of an installed A to B (patches from A, and a launcher release beside).
// The default suite tries three or four faults per document; VLM_CAMPAIGN_FULL=1 (scripts/soak)
// tries all of them.
TEST_F(FaultCampaignE2E, UpdateAndLauncherDocumentsEndInSuccessOrTheirFailurePath) {
  auto [installed, installOutput] = Install("base");
  ASSERT_EQ(installed, 0) << installOutput;
  std::string baseLauncherMap;
  util::ReadFileToString(dir_.Path("runs/base/launcher_version_map.txt"), baseLauncherMap);

  const std::string gameB = dir_.Path("game-srcB");
  testkit::WriteRandomFile(gameB + "/KORV", 300000, 3);
  testkit::WriteRandomFile(gameB + "/KORV_Data/a.bin", 3000, 2);
  Run({"release", "--new", gameB, "--version", "10077_2_0", "-o", dir_.Path("www/B"), "--old",
       dir_.Path("game-src"), "--old-version", "10077_1_0"});
  const std::string launcherSrc = dir_.Path("launcher-src");
  util::MakeDirs(launcherSrc + "/notes");
  util::WriteStringToFile(launcherSrc + "/notes/readme.txt", std::string(200000, 'n'));
  Run({"release", "--launcher", "--new", launcherSrc, "--version", "1.0.1", "-o",
       dir_.Path("www/B")});
  Run({"gate", "--dlc", server_.Url() + "B/", "-o", dir_.Path("www/gateB")});
  Serve("www/B");
  std::string gateB, launcherMap;
  ASSERT_TRUE(util::ReadFileToString(dir_.Path("www/gateB"), gateB));
  ASSERT_TRUE(util::ReadFileToString(dir_.Path("www/B/launcher_version_map.txt"), launcherMap));
  server_.AddFile("gate/get/urls", gateB);
  core::VersionMap mapB;
  std::string error;
  ASSERT_TRUE(core::ReadVersionMap(dir_.Path("www/B/version_map.txt"), mapB, error)) << error;

  // "Others" travels as a string inside the gate answer: its faults are answers.
  Json::Value root;
  ASSERT_TRUE(util::ParseJson(gateB, root));
  auto withOthers = [&](const std::string& others) {
    Json::Value copy = root;
    copy["Others"] = others;
    return util::StyledJson(copy);
  };
  const std::string others = root["Others"].asString();
  struct Fault {
    const char* name;
    F fault;
    int times;
    std::string answer;  // a fixed answer instead of a fault when not empty
    bool inShortForm;
  };
  const Fault transport[] = {
      {"reset", F::kResetMidRange, -1, "", true},
      {"reset once", F::kResetMidRange, 1, "", false},
      {"500", F::kServerError, -1, "", false},
      {"404", F::kNotFound, -1, "", true},
      {"ignored range", F::kIgnoreRange, -1, "", false},
      {"corrupt", F::kCorrupt, -1, "", true},
      {"slow drip", F::kSlowDrip, -1, "", false},
      {"short range", F::kShortRange, -1, "", false},
      {"truncated json", F::kNone, 0, "{\"list\": {\"KORV\": {\"md5\": \"", true},
      {"oversized json", F::kNone, 0, "[" + std::string(70 << 20, ' ') + "]", false},
  };
  const Fault othersFaults[] = {
      {"truncated", F::kNone, 0, withOthers(others.substr(0, others.size() / 2)), true},
      {"not an object", F::kNone, 0, withOthers("[1, 2]"), true},
      {"oversized", F::kNone, 0, withOthers("{\"DlcAddr\": [\"" + std::string(8 << 20, 'x') + "\"]}"),
       false},
      {"servers that answer nothing", F::kNone, 0,
       withOthers("{\"DlcAddr\": [\"http://127.0.0.1:9/\"], \"PatchOption\": 2}"), true},
  };
  struct Target {
    const char* kind;
    const char* path;
    const Fault* faults;
    size_t faultCount;
    std::set<int> failureCodes;
  };
  const Target targets[] = {
      {"Others", "gate/get/urls", othersFaults, std::size(othersFaults), {11, 12, 15}},
      {"patch list", "B/patchs/10077_1_0/patch_list.txt", transport, std::size(transport), {15}},
      {"patch", "B/patchs/10077_1_0/KORV.patch", transport, std::size(transport), {15, 16}},
      // The launcher's pass fails quietly: the game is updated either way.
      {"launcher map", "B/launcher_version_map.txt", transport, std::size(transport), {}},
      {"launcher file", "B/notes/readme.txt", transport, std::size(transport), {}},
  };
  const bool full = std::getenv("VLM_CAMPAIGN_FULL") != nullptr;
  std::map<std::string, std::pair<int, int>> tally;
  std::map<std::string, std::pair<int, int>> launcherTally;  // {map promoted, map kept}
  int run = 0;
  for (const Target& target : targets) {
    for (size_t i = 0; i < target.faultCount; ++i) {
      const Fault& fault = target.faults[i];
      if (!full && !fault.inShortForm) continue;
      SCOPED_TRACE(std::string(target.kind) + ", " + fault.name);
      const std::string name = "u" + std::to_string(run++);
      fs::copy(dir_.Path("runs/base"), dir_.Path("runs/" + name), fs::copy_options::recursive);
      // The settings name the game folder by its full path: the copy's own.
      const std::string settings = dir_.Path("runs/" + name + "/save/EnvConfig.json");
      std::string text;
      ASSERT_TRUE(util::ReadFileToString(settings, text));
      for (size_t at = text.find(dir_.Path("runs/base")); at != std::string::npos;
           at = text.find(dir_.Path("runs/base"), at))
        text.replace(at, dir_.Path("runs/base").size(), dir_.Path("runs/" + name));
      ASSERT_TRUE(util::WriteStringToFile(settings, text));
      if (!fault.answer.empty())
        server_.SetAnswer(target.path, 200, fault.answer);
      else
        server_.SetFault(target.path, fault.fault, fault.times);
      auto [code, output] = RunIn(name, "--update");
      server_.SetFault(target.path, F::kNone, 0);
      server_.ClearAnswer(target.path);

      const std::string launcher = dir_.Path("runs/" + name);
      std::string gameMap;
      util::ReadFileToString(launcher + "/Velmora Game/version_map.txt", gameMap);
      if (code == 0) {
        EXPECT_NE(gameMap.find("10077_2_0"), std::string::npos) << output;
        for (const auto& [file, entry] : mapB)
          EXPECT_EQ(testkit::Md5HexOfFile(launcher + "/Velmora Game/" + file), entry.md5)
              << file << " reported installed with wrong bytes\n" << output;
        tally[target.kind].first += 1;
      } else {
        EXPECT_TRUE(target.failureCodes.count(code)) << "exit " << code << "\n" << output;
        EXPECT_EQ(gameMap.find("10077_2_0"), std::string::npos);
        tally[target.kind].second += 1;
      }
      // The launcher's own files: its map promoted with the release's bytes, or not at all.
      std::string map;
      util::ReadFileToString(launcher + "/launcher_version_map.txt", map);
      if (map == launcherMap) {
        EXPECT_EQ(testkit::Md5HexOfFile(launcher + "/notes/readme.txt"),
                  testkit::Md5Hex(std::string(200000, 'n')));
        launcherTally[target.kind].first += 1;
      } else {
        EXPECT_EQ(map, baseLauncherMap) << output;
        launcherTally[target.kind].second += 1;
      }
    }
  }
  for (const auto& [kind, counts] : tally)
    std::printf("faults on %s: %d ended updated, %d on the failure path; launcher release %d "
                "promoted, %d kept\n",
                kind.c_str(), counts.first, counts.second, launcherTally[kind].first,
                launcherTally[kind].second);
}

}  // namespace
}  // namespace vlm::pipeline::test
