// The downloading process is killed with SIGKILL at seeded moments and started again:
// it resumes from its records, and every file ends with the right MD5.
#include <signal.h>

#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "testkit/nginx_server.h"
#include "testkit/test_data.h"
#include "util/file_util.h"

namespace vlm::download::test {
namespace {

TEST(KillResumeTest, SigkillAtSeededPointsThenResume) {
  vlm::test::TempDir root, out;
  struct Entry {
    std::string path;
    size_t size;
    std::string md5;
  };
  std::vector<Entry> game = {{"KORV_Data/sharedassets0.assets", 90000000, ""},
                             {"KORV_Data/resources.assets", 20000000, ""}};
  for (int i = 0; i < 30; ++i)
    game.push_back({"KORV_Data/StreamingAssets/" + std::to_string(i) + ".bundle",
                    static_cast<size_t>(20000 + i * 7919), ""});
  int64_t total = 0;
  std::ofstream manifest(out.Path("manifest.txt"));
  uint64_t seed = 40;
  for (auto& e : game) {
    ASSERT_TRUE(testkit::WriteRandomFile(root.Path(e.path), e.size, ++seed));
    e.md5 = testkit::Md5HexOfFile(root.Path(e.path));
    manifest << e.md5 << " " << e.size << " " << e.path << "\n";
    total += static_cast<int64_t>(e.size);
  }
  manifest.close();

  // Throttled so that the kills land in the middle of transfers.
  testkit::NginxServer nginx(root.path(), "6m");
  std::string error;
  ASSERT_TRUE(nginx.Start(&error)) << error;

  const std::vector<std::string> args = {"--base", nginx.HttpsUrl(), "--ca", nginx.caFile(),
                                         "--manifest", out.Path("manifest.txt"),
                                         "--out", out.Path("launcher")};
  const unsigned kSeed = 20261213;
  std::mt19937 rng(kSeed);
  std::uniform_int_distribution<int> delayMs(150, 1200);
  int kills = 0;
  for (int round = 0; round < 5; ++round) {
    vlm::test::ChildProcess child;
    ASSERT_TRUE(child.Start(VLM_BENCH_DOWNLOAD_BIN, args));
    const int delay = delayMs(rng);
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (child.Wait(std::chrono::milliseconds(0)).has_value()) break;  // already done
    child.Kill(SIGKILL);
    ASSERT_FALSE(child.Wait(std::chrono::seconds(10)) == 0) << "seed " << kSeed;
    ++kills;
  }
  EXPECT_GE(kills, 3) << "the download finished before it could be interrupted";

  vlm::test::ChildProcess last;
  ASSERT_TRUE(last.Start(VLM_BENCH_DOWNLOAD_BIN, args));
  auto code = last.Wait(std::chrono::seconds(240));
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << last.output();

  for (const auto& e : game) {
    const std::string local = out.Path("launcher/" + e.path);
    EXPECT_EQ(testkit::Md5HexOfFile(local), e.md5) << e.path << " seed " << kSeed;
    EXPECT_FALSE(util::FileExists(local + ".cfg")) << e.path;
  }
  // Resumed, not restarted: the server sent far less than a fresh start per kill would.
  int64_t sent = 0;
  for (const auto& r : nginx.Requests()) sent += r.bytesSent;
  EXPECT_LT(sent, 2 * total) << "served " << sent << " for " << total << " after " << kills
                             << " kills";
  RecordProperty("kills", kills);
  RecordProperty("served_bytes", std::to_string(sent));
  RecordProperty("game_bytes", std::to_string(total));
}

}  // namespace
}  // namespace vlm::download::test
