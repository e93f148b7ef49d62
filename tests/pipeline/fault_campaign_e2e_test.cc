// The fault server in front of each kind of document and file an install fetches: every
// run of vlm-headless ends in success with the release's bytes, or on the failure path of
// that document, within its timeouts; never a wrong file reported as installed.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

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
                            "{\"GateURLs\": [\"" + base + "gate/\"], \"IpEchoURL\": \"" + base +
                                "ip\", \"TrackURL\": \"" + base + "track?token=\", "
                                "\"AttributionURL\": \"" + base + "attribution\"}");
    return vlm::test::RunProcess(
        VLM_HEADLESS_BIN, {"--dir", launcher, "--yes", "--quiet", "--install"},
        {{"VLM_RUNTIME_DIR", dir_.Path("run-" + name)},
         {"VLM_AUTOSTART_DIR", dir_.Path("autostart")},
         {"VLM_FONT_DIR", dir_.Path("fonts")}},
        std::chrono::seconds(180));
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

}  // namespace
}  // namespace vlm::pipeline::test
