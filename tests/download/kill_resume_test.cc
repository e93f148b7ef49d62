// The downloading process is killed with SIGKILL at seeded moments and started again:
// it resumes from its records, and every file ends with the right MD5.
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <json/json.h>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "testkit/nginx_server.h"
#include "testkit/test_data.h"
#include "download/download_manager.h"
#include "download/download_task.h"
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

// The segments a resume record still lists as pending, and their bytes.
int64_t PendingBytes(const std::string& record) {
  std::string text;
  Json::Value root;
  Json::Reader reader;
  if (!util::ReadFileToString(record, text) || !reader.parse(text, root)) return -1;
  int64_t pending = 0;
  for (const Json::Value& e : root["infoList"])
    pending += std::max<int64_t>(0, e["end"].asInt64() - e["begin"].asInt64() + 1);
  return pending;
}

// Whether the record shows bytes received in a segment that starts at `offset` or later.
bool RecordShowsProgressBeyond(const std::string& record, int64_t offset) {
  std::string text;
  Json::Value root;
  Json::Reader reader;
  if (!util::ReadFileToString(record, text) || !reader.parse(text, root)) return false;
  for (const Json::Value& e : root["infoList"]) {
    const int64_t start = e["index"].asInt64() * kSegmentSize;
    if (start >= offset && e["begin"].asInt64() > start) return true;
  }
  return false;
}

// A file past 4 GiB: ranges, records and the hashing ahead run beyond 32 bits. The source
// is sparse, with data across the 2 GiB and 4 GiB marks and at the end. What lies below
// the last gigabyte is taken as fetched by an earlier run (its record says so, and the
// sparse copy holds the same bytes), so the test moves one gigabyte, not five; the final
// check still reads the whole file.
TEST(KillResumeTest, FileBeyondFourGiBResumesAfterSigkillAndChecksOut) {
  vlm::test::TempDir root, out;
  const std::string name = "KORV_Data/data.unity3d";
  const std::string local = out.Path("launcher/" + name);
  const int64_t kGiB = int64_t(1) << 30;
  const int64_t size = 5 * kGiB + 12345;  // not a whole number of segments
  const std::vector<SegmentEntry> plan = DownloadManager::PlanSegments(size);
  const size_t firstPending = 126;  // 3.94 GiB
  {
    ASSERT_TRUE(util::MakeDirs(root.Path("KORV_Data")));
    ASSERT_TRUE(util::MakeDirs(out.Path("launcher/KORV_Data")));
    std::FILE* source = std::fopen(root.Path(name).c_str(), "wb");
    std::FILE* earlier = std::fopen(local.c_str(), "wb");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(earlier, nullptr);
    std::mt19937_64 rng(7);
    std::vector<char> block(1 << 20);
    for (int64_t at : {int64_t(0), 2 * kGiB - 4096, 4 * kGiB - 300000, size - int64_t(block.size())}) {
      for (char& c : block) c = static_cast<char>(rng());
      ASSERT_EQ(fseeko(source, at, SEEK_SET), 0);
      ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), source), block.size());
      if (at < plan[firstPending].begin) {
        ASSERT_EQ(fseeko(earlier, at, SEEK_SET), 0);
        ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), earlier), block.size());
      }
    }
    ASSERT_EQ(ftruncate(fileno(source), size), 0);
    ASSERT_EQ(std::fclose(source), 0);
    ASSERT_EQ(std::fclose(earlier), 0);
  }
  ASSERT_EQ(util::FileSize(root.Path(name)), size);
  const std::string md5 = testkit::Md5HexOfFile(root.Path(name));
  std::ofstream(out.Path("manifest.txt")) << md5 << " " << size << " " << name << "\n";
  util::WriteStringToFile(local + ".cfg", DownloadManager::FormatResumeRecord(
                                              md5, {plan.begin() + firstPending, plan.end()}));

  testkit::NginxServer nginx(root.path(), "100m");
  std::string error;
  ASSERT_TRUE(nginx.Start(&error)) << error;
  const std::vector<std::string> args = {"--base", nginx.HttpsUrl(), "--ca", nginx.caFile(),
                                         "--manifest", out.Path("manifest.txt"),
                                         "--out", out.Path("launcher")};
  {
    vlm::test::ChildProcess first;
    ASSERT_TRUE(first.Start(VLM_BENCH_DOWNLOAD_BIN, args));
    bool beyond = false;
    while (!beyond && !first.Wait(std::chrono::milliseconds(20)).has_value())
      beyond = RecordShowsProgressBeyond(local + ".cfg", 4 * kGiB);
    ASSERT_TRUE(beyond) << "finished before it passed 4 GiB: " << first.output();
    first.Kill(SIGKILL);
    ASSERT_FALSE(first.Wait(std::chrono::seconds(10)) == 0);
  }
  const int64_t pendingAtKill = PendingBytes(local + ".cfg");
  ASSERT_GT(pendingAtKill, 0);
  // The killed run's requests must be in the log before the count is taken.
  ASSERT_TRUE(nginx.WaitUntilIdle(std::chrono::seconds(30)));
  const size_t requestsBefore = nginx.Requests().size();

  vlm::test::ChildProcess last;
  ASSERT_TRUE(last.Start(VLM_BENCH_DOWNLOAD_BIN, args));
  auto code = last.Wait(std::chrono::seconds(280));
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << last.output();
  EXPECT_EQ(util::FileSize(local), size);
  EXPECT_FALSE(util::FileExists(local + ".cfg"));
  EXPECT_EQ(testkit::Md5HexOfFile(local), md5);

  // The second run fetched what the record left and no more: ranges, no restart.
  int64_t resent = 0;
  const auto requests = nginx.Requests();
  for (size_t i = requestsBefore; i < requests.size(); ++i) {
    resent += requests[i].bytesSent;
    EXPECT_NE(requests[i].range, "-") << requests[i].uri;
  }
  EXPECT_LE(resent, pendingAtKill);
  EXPECT_GT(resent, 0);
}

}  // namespace
}  // namespace vlm::download::test
