// SIGKILL at seeded points while an update downloads and while it applies, then a
// restart: the update completes byte-identical, and nothing recorded as complete at the
// moment of a kill is fetched again.

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include "e2e_fixture.h"
#include "pipeline/apply_update_state.h"
#include "testkit/test_data.h"
#include "util/file_util.h"

namespace vlm::pipeline::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Kill {
  int round = 0;
  bool duringApply = false;
  size_t requestsBefore = 0;            // access-log entries when the process was dead
  std::set<std::string> completeUris;   // what was complete on disk at that moment
};

class KillResumeE2E : public PipelineE2E {
 protected:
  // What is complete now, as the URIs that would fetch it: files of the update set that
  // are in the update folder without a resume record and with the expected content, and
  // files already in the game folder with their new content.
  std::set<std::string> CompleteUris(const core::VersionMap& patches) {
    std::set<std::string> uris;
    for (const auto& [name, entry] : data_->mapB) {
      auto before = data_->mapA.find(name);
      if (before != data_->mapA.end() && before->second.md5 == entry.md5) continue;
      auto patch = patches.find(name);
      const bool patched = patch != patches.end();
      const std::string uri = patched ? "/Bp/patchs/" + std::string(kVersionA) + "/" + name + ".patch"
                                      : "/Bp/" + name;
      const std::string local = updateDir() + "/" + name + (patched ? ".patch" : "");
      const std::string& md5 = patched ? patch->second.md5 : entry.md5;
      const bool downloaded = fs::exists(local) && !fs::exists(local + ".cfg") &&
                              testkit::Md5HexOfFile(local) == md5;
      const bool applied = testkit::Md5HexOfFile(gameDir() + "/" + name) == entry.md5;
      if (downloaded || applied) uris.insert(uri);
    }
    return uris;
  }
};

TEST_F(KillResumeE2E, UpdateSurvivesKillsDuringDownloadAndApply) {
  const char* seedText = std::getenv("VLM_KILL_SEED");
  const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
                                 : 20261213u;
  RecordProperty("seed", std::to_string(seed));
  std::printf("kill points from seed %u (VLM_KILL_SEED)\n", seed);
  std::mt19937 random(seed);

  // Slow enough per transfer that a download lasts a few seconds.
  StartServer("6m");
  PublishGate("A");
  auto [installed, installOutput] = RunHeadless({"--install"}, std::chrono::seconds(180));
  ASSERT_EQ(installed, 0) << installOutput;
  const std::string snapshot = dir_.Path("snapshot");
  fs::copy(launcherDir(), snapshot, fs::copy_options::recursive);
  core::VersionMap patches;
  std::string error;
  ASSERT_TRUE(core::ReadVersionMap(
      data_->Path("www/Bp/patchs/" + std::string(kVersionA) + "/patch_list.txt"), patches, error));
  PublishGate("Bp");

  std::vector<Kill> kills;
  std::vector<size_t> roundEnds;  // access-log size when each round had completed
  int downloadKills = 0, applyKills = 0;
  for (int round = 0; round < 3 && (downloadKills + applyKills < 10 || applyKills < 2); ++round) {
    if (round > 0) {
      // Start the update over from the installed A to find more points in the apply.
      fs::remove_all(launcherDir());
      fs::copy(snapshot, launcherDir(), fs::copy_options::recursive);
    }
    bool done = false;
    for (int run = 0; run < 40 && !done; ++run) {
      vlm::test::ChildProcess child;
      ASSERT_TRUE(child.Start(VLM_HEADLESS_BIN, HeadlessArgs({"--update"}), Env()));
      // Records of running segments are saved about once a second, so a kill point in
      // the download lies beyond that; the apply is killed within its first slice, at
      // most about as long after its start as a resumed apply needs to re-check a moved
      // large file.
      if (downloadKills >= 7 && applyKills >= 4) {
        auto code = child.Wait(180s);  // enough points: let this one finish
        ASSERT_TRUE(code.has_value());
        ASSERT_EQ(*code, 0) << child.output();
        done = true;
        break;
      }
      const bool wantApply = downloadKills >= 7;
      const char* phase = wantApply ? "[game] Applying" : "[game] Downloading";
      bool armed = child.WaitForOutput(phase, 120s);
      if (!wantApply) armed = armed && child.output().find("[game] Applying") == std::string::npos;
      const int delayMs = wantApply ? std::uniform_int_distribution<int>(0, 400)(random)
                                    : std::uniform_int_distribution<int>(600, 1500)(random);
      if (armed) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      if (armed && !child.Wait(0ms)) {
        child.Kill(SIGKILL);
        ASSERT_TRUE(child.Wait(10s).has_value());
        if (child.Wait(0ms) == 128 + SIGKILL) {
          std::this_thread::sleep_for(100ms);  // let nginx log what was in flight
          if (std::getenv("VLM_KILL_TRACE")) {
            size_t files = 0, records = 0, bytes = 0;
            for (auto it = fs::recursive_directory_iterator(updateDir());
                 it != fs::recursive_directory_iterator(); ++it) {
              if (!it->is_regular_file()) continue;
              ++files;
              bytes += it->file_size();
              if (it->path().extension() == ".cfg") ++records;
            }
            ApplyList list;
            const bool listed = ReadApplyList(updateDir() + "/apply_list.txt", list);
            std::printf("--- killed (update: %zu files, %zu records, %zu bytes; apply list %s %zu;"
                        " tmp map %d):\n%s\n", files, records, bytes,
                        listed ? list.version.c_str() : "-", list.applied.size(),
                        int(fs::exists(gameDir() + "/tmp_version_map.txt")), child.output().c_str());
          }
          Kill kill;
          kill.round = round;
          kill.duringApply = child.output().find("[game] Applying") != std::string::npos;
          ASSERT_TRUE(server_->WaitUntilIdle(std::chrono::seconds(30)));
          kill.requestsBefore = server_->Requests().size();
          kill.completeUris = CompleteUris(patches);
          (kill.duringApply ? applyKills : downloadKills) += 1;
          kills.push_back(std::move(kill));
          continue;
        }
      }
      auto code = child.Wait(180s);
      ASSERT_TRUE(code.has_value());
      ASSERT_EQ(*code, 0) << child.output();
      done = true;
    }
    ASSERT_TRUE(done) << "the update did not complete in round " << round;
    ExpectMatchesMap(gameDir(), data_->mapB);
    ASSERT_FALSE(HasFailure()) << "round " << round;
    roundEnds.push_back(server_->Requests().size());
  }
  std::printf("%d kills while downloading, %d while applying\n", downloadKills, applyKills);
  EXPECT_GE(downloadKills + applyKills, 10);
  EXPECT_GE(applyKills, 2);
  EXPECT_GE(downloadKills, 5);

  // Within each round nothing complete at a kill was asked for again (a new round starts
  // over from version A and fetches everything once more).
  const auto requests = server_->Requests();
  const std::string probe = "/Bp/patchs/" + std::string(kVersionA) + "/KORV.patch";
  for (size_t k = 0; k < kills.size(); ++k) {
    size_t end = roundEnds[kills[k].round];
    if (k + 1 < kills.size() && kills[k + 1].round == kills[k].round)
      end = kills[k + 1].requestsBefore;
    for (size_t i = kills[k].requestsBefore; i < end && i < requests.size(); ++i) {
      // The one-byte probe that decides the patch family is asked on every pass.
      if (requests[i].range == "bytes=0-0" && requests[i].uri == probe) continue;
      EXPECT_EQ(kills[k].completeUris.count(requests[i].uri), 0u)
          << requests[i].uri << " fetched again after kill " << k;
    }
  }
}

// SIGKILL at seeded points while the launcher pass fetches and stages its own files
// (web runtime, fonts, plain files); the run after the last kill ends with every file
// byte-exact and the launcher's map promoted.
TEST_F(KillResumeE2E, LauncherStagingSurvivesKills) {
  const char* seedText = std::getenv("VLM_KILL_SEED");
  const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
                                 : 20261213u;
  std::mt19937 random(seed);
  StartServer("1m");  // a few seconds per file, so the kill points fall inside
  const std::string release = dir_.Path("launcherRelease");
  testkit::WriteRandomFile(release + "/cef/libcef.so", 6 << 20, 1);
  testkit::WriteRandomFile(release + "/cef/resources.pak", 3 << 20, 2);
  testkit::WriteRandomFile(release + "/LomaB.ttf", 2 << 20, 3);
  testkit::WriteRandomFile(release + "/notes/readme.txt", 1 << 20, 4);
  auto [published, publishOutput] = vlm::test::RunProcess(
      Publish(), {"release", "--launcher", "--new", release, "--version", "1.0.1", "-o",
                  wwwDir() + "/launcher-cdn"});
  ASSERT_EQ(published, 0) << publishOutput;
  PublishGate("launcher-cdn");

  int kills = 0;
  for (int run = 0; run < 20 && kills < 5; ++run) {
    vlm::test::ChildProcess child;
    ASSERT_TRUE(child.Start(VLM_HEADLESS_BIN, {"--dir", launcherDir(), "--no"}, Env()));
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 1500)(random)));
    if (child.Wait(0ms)) break;  // finished before the kill point
    child.Kill(SIGKILL);
    ASSERT_TRUE(child.Wait(10s).has_value());
    ++kills;
  }
  std::printf("%d kills while the launcher pass ran\n", kills);
  auto [code, output] = vlm::test::RunProcess(VLM_HEADLESS_BIN, {"--dir", launcherDir(), "--no"},
                                              Env(), std::chrono::seconds(120));
  ASSERT_EQ(code, 0) << output;
  EXPECT_GE(kills, 4);
  EXPECT_EQ(testkit::Md5HexOfFile(launcherDir() + "/notes/readme.txt"),
            testkit::Md5HexOfFile(release + "/notes/readme.txt"));
  for (const char* staged : {"cef/libcef.so", "cef/resources.pak", "LomaB.ttf"}) {
    EXPECT_EQ(testkit::Md5HexOfFile(updateDir() + "/" + staged),
              testkit::Md5HexOfFile(release + "/" + staged))
        << staged;
  }
  std::string map, releasedMap;
  util::ReadFileToString(launcherDir() + "/launcher_version_map.txt", map);
  util::ReadFileToString(wwwDir() + "/launcher-cdn/launcher_version_map.txt", releasedMap);
  EXPECT_EQ(map, releasedMap);
}

// SIGKILL at seeded points while a pre-download fetches the next version, and then while
// the update to that version takes the pre-downloaded files over and applies them. Every
// restart goes on from what is on disk: nothing complete at a kill is fetched again, the
// update fetches none of the pre-downloaded files, and the game ends byte-exact.
TEST_F(KillResumeE2E, PreDownloadAndItsTakeoverSurviveKills) {
  const char* seedText = std::getenv("VLM_KILL_SEED");
  const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
                                 : 20261213u;
  std::mt19937 random(seed);
  const std::string gameA = dir_.Path("preA"), gameB = dir_.Path("preB");
  testkit::WriteRandomFile(gameA + "/KORV", 100000, 1);
  testkit::WriteRandomFile(gameA + "/KORV_Data/a.bin", 3000, 2);
  testkit::WriteRandomFile(gameB + "/KORV", 100000, 3);
  testkit::WriteRandomFile(gameB + "/KORV_Data/a.bin", 3000, 2);
  testkit::WriteRandomFile(gameB + "/KORV_Data/big1.bin", 14 << 20, 4);
  testkit::WriteRandomFile(gameB + "/KORV_Data/big2.bin", 10 << 20, 5);
  // Many small files make the takeover's moves and the apply last long enough to be
  // killed in.
  for (int i = 0; i < 1500; ++i)
    testkit::WriteRandomFile(gameB + "/KORV_Data/small/s" + std::to_string(i), 2000, 10 + i);
  for (const auto& [game, release, version] :
       {std::tuple{gameA, "preA", "10077_1_0"}, {gameB, "preB", "10077_2_0"}}) {
    auto [code, output] = vlm::test::RunProcess(
        Publish(), {"release", "--new", game, "--version", version, "-o", wwwDir() + "/" + release});
    ASSERT_EQ(code, 0) << output;
  }
  core::VersionMap mapA, mapB;
  std::string error;
  ASSERT_TRUE(core::ReadVersionMap(wwwDir() + "/preA/version_map.txt", mapA, error)) << error;
  ASSERT_TRUE(core::ReadVersionMap(wwwDir() + "/preB/version_map.txt", mapB, error)) << error;
  StartServer("2m");
  PublishGate("preA", {"--pre-dlc", CdnUrl("preB")});
  auto [installed, installOutput] = RunHeadless({"--install"});
  ASSERT_EQ(installed, 0) << installOutput;

  const std::string folder = updateDir() + "/predownload/10077_2_0";
  // The files of B that differ from A, as the URIs that fetch them, complete now in the
  // pre-download folder (no record, the right bytes) or, later, in the update or game
  // folder.
  auto complete = [&] {
    std::set<std::string> uris;
    for (const auto& [name, entry] : mapB) {
      auto before = mapA.find(name);
      if (before != mapA.end() && before->second.md5 == entry.md5) continue;
      for (const std::string& place : {folder, updateDir(), gameDir()}) {
        const std::string file = place + "/" + name;
        if (fs::exists(file) && !fs::exists(file + ".cfg") &&
            testkit::Md5HexOfFile(file) == entry.md5)
          uris.insert("/preB/" + name);
      }
    }
    return uris;
  };
  std::vector<Kill> kills;
  int preKills = 0, takeoverKills = 0;
  // Kill k is armed by the output line armedBy[k % size], then waits a seeded delay.
  auto runWithKills = [&](const std::vector<std::string>& action,
                          const std::vector<std::string>& armedBy, int wanted, int minDelayMs,
                          int maxDelayMs, int& counter) {
    for (int run = 0; run < 30; ++run) {
      vlm::test::ChildProcess child;
      ASSERT_TRUE(child.Start(VLM_HEADLESS_BIN, HeadlessArgs(action), Env()));
      if (counter < wanted &&
          child.WaitForOutput(armedBy[static_cast<size_t>(counter) % armedBy.size()], 120s)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(
            std::uniform_int_distribution<int>(minDelayMs, maxDelayMs)(random)));
        if (!child.Wait(0ms)) {
          child.Kill(SIGKILL);
          ASSERT_TRUE(child.Wait(10s).has_value());
          if (child.Wait(0ms) == 128 + SIGKILL) {
            std::this_thread::sleep_for(100ms);  // let nginx log what was in flight
            Kill kill;
            ASSERT_TRUE(server_->WaitUntilIdle(std::chrono::seconds(30)));
            kill.requestsBefore = server_->Requests().size();
            kill.completeUris = complete();
            kills.push_back(std::move(kill));
            ++counter;
            continue;
          }
        }
      }
      auto code = child.Wait(180s);
      ASSERT_TRUE(code.has_value());
      ASSERT_EQ(*code, 0) << child.output();
      return;
    }
    FAIL() << "never finished";
  };
  runWithKills({"--predownload"}, {"[predownload] Pre-downloading"}, 4, 1000, 2500, preKills);
  for (const auto& [name, entry] : mapB) {
    auto before = mapA.find(name);
    if (before == mapA.end() || before->second.md5 != entry.md5)
      EXPECT_EQ(testkit::Md5HexOfFile(folder + "/" + name), entry.md5) << name;
  }
  const size_t predownloaded = server_->Requests().size();

  PublishGate("preB");
  runWithKills({"--update"}, {"[game] Downloading", "[game] Applying"}, 3, 0, 40, takeoverKills);
  ExpectMatchesMap(gameDir(), mapB);
  std::printf("%d kills while pre-downloading, %d while taking over and applying\n", preKills,
              takeoverKills);
  EXPECT_GE(preKills, 3);
  EXPECT_GE(takeoverKills, 2);

  const auto requests = server_->Requests();
  for (size_t k = 0; k < kills.size(); ++k) {
    const size_t end = k + 1 < kills.size() ? kills[k + 1].requestsBefore : requests.size();
    for (size_t i = kills[k].requestsBefore; i < end && i < requests.size(); ++i) {
      EXPECT_EQ(kills[k].completeUris.count(requests[i].uri), 0u)
          << requests[i].uri << " fetched again after kill " << k;
    }
  }
  // The update took every file over: none of B's files was fetched once it was live.
  for (size_t i = predownloaded; i < requests.size(); ++i) {
    const std::string& uri = requests[i].uri;
    const bool file = uri.rfind("/preB/", 0) == 0 && uri.find("version_map") == std::string::npos &&
                      uri.find("/patchs/") == std::string::npos;
    EXPECT_FALSE(file) << uri << " fetched although it was pre-downloaded";
  }
}

}  // namespace
}  // namespace vlm::pipeline::test
