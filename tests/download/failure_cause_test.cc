// Why a request failed is named by the engine where it sees the cause (the transfer's
// result, the HTTP status, the system's error number), and a transfer that goes silent
// is ended without waiting on the transport's own time-outs.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/launcher_context.h"
#include "download_test_env.h"
#include "testkit/fault_server.h"
#include "testkit/nginx_server.h"
#include "testkit/test_data.h"

namespace vlm::download::test {
namespace {

namespace fs = std::filesystem;
using core::FailureKind;
using testkit::FaultServer;

struct Unmount {
  std::string path;
  ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
};

class FailureCauseTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    root_.Write("doc.json", R"({"a":1})");
    content_ = testkit::RandomBytes(300000, 5);
    root_.Write("file.bin", content_);
    nginx_ = std::make_unique<testkit::NginxServer>(root_.path());
    std::string error;
    ASSERT_TRUE(nginx_->Start(&error)) << error;
    ASSERT_TRUE(fault_.Start());
    fault_.AddFile("file.bin", content_);
    fault_.AddFile("doc.json", R"({"a":1})");
    fault_.SetFault("file.bin", FaultServer::Fault::kServerError);
    fault_.SetFault("doc.json", FaultServer::Fault::kServerError);
    // A port that was just given up: nothing listens there.
    FaultServer gone;
    ASSERT_TRUE(gone.Start());
    goneUrl_ = gone.Url();
    gone.Stop();
    manager().retriesPerServer = 1;
  }
  void TearDown() override {
    manager().retriesPerServer = 3;
    manager().clock = &base::SystemTickClock();
    DownloadTest::TearDown();
  }
  FileResult Download(const std::string& base, const std::string& path, const std::string& md5,
                      const std::string& local) {
    results().Clear();
    manager().activeServers = {base};
    manager().CancelAll(0);
    manager().DownloadFile(path, local, md5, static_cast<int>(content_.size()), &RecordFile,
                           &RecordSpeed, 5);
    manager().StartJob(static_cast<int64_t>(content_.size()));
    EXPECT_TRUE(PollUntilFiles(1));
    return results().files.empty() ? FileResult{} : results().files[0];
  }

  vlm::test::TempDir root_;
  std::string content_;
  std::unique_ptr<testkit::NginxServer> nginx_;
  FaultServer fault_;
  std::string goneUrl_;
};

TEST_F(FailureCauseTest, RequestsNameWhyTheyFailed) {
  struct Row {
    const char* name;
    std::string base;
    const char* path;
    bool wrongMd5;
    FailureKind kind;
  };
  // No CA is configured: the fixture's certificate is refused.
  const Row rows[] = {
      {"certificate refused", nginx_->HttpsUrl(), "doc.json", false, FailureKind::kCertificate},
      {"nothing listens", goneUrl_, "doc.json", false, FailureKind::kNetwork},
      {"missing on the server", nginx_->HttpUrl(), "missing.json", false, FailureKind::kServerFile},
      {"server in trouble", fault_.Url(), "doc.json", false, FailureKind::kNetwork},
      {"not what the map says", nginx_->HttpUrl(), "file.bin", true, FailureKind::kServerFile},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = std::string(row.path) == "doc.json" ? "file.bin" : row.path;
    if (!row.wrongMd5) {
      results().Clear();
      manager().activeServers = {row.base};
      manager().DownloadMemory(row.path, "", &RecordMemory, 2);
      ASSERT_EQ(results().memory.size(), 1u);
      EXPECT_LT(results().memory[0].code, 0);
      EXPECT_EQ(results().memory[0].failure.kind, row.kind) << results().memory[0].message;
    }
    const std::string md5 = row.wrongMd5 ? std::string(32, '0') : testkit::Md5Hex(content_);
    const FileResult file = Download(row.base, path, md5, Local(std::string("f/") + row.name));
    EXPECT_LT(file.code, 0);
    EXPECT_EQ(file.failure.kind, row.kind) << file.message;
  }
  // A success carries no cause.
  const FileResult good = Download(nginx_->HttpUrl(), "file.bin", testkit::Md5Hex(content_), Local("good"));
  EXPECT_EQ(good.code, 0);
  EXPECT_EQ(good.failure.kind, FailureKind::kNone);
}

// Root ignores mode bits: a read-only mount is what really refuses a write.
TEST_F(FailureCauseTest, RefusedWritesNameTheFolderAndWhy) {
  struct Row {
    const char* name;
    const char* options;
    unsigned long flags;
    FailureKind kind;
  };
  const Row rows[] = {
      {"full", "size=64k", 0, FailureKind::kDiskFull},
      {"read-only", "size=1m", MS_RDONLY, FailureKind::kNoPermission},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = Local(row.name);
    fs::create_directories(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", row.flags, row.options) != 0)
      GTEST_SKIP() << "a small volume needs mount (root): " << std::strerror(errno);
    Unmount unmount{folder};
    const FileResult file =
        Download(nginx_->HttpUrl(), "file.bin", testkit::Md5Hex(content_), folder + "/file.bin");
    EXPECT_LT(file.code, 0);
    EXPECT_EQ(file.failure.kind, row.kind) << file.message;
    EXPECT_TRUE(fs::equivalent(file.failure.folder, folder)) << file.failure.folder;
  }
}

struct SetClock : base::TickClock {
  std::atomic<uint32_t> now{1000};
  uint32_t Now() const override { return now; }
};

TEST_F(FailureCauseTest, ASilentTransferIsEndedAfterTheStallTimeNotTheTransportsTimeOut) {
  fault_.SetFault("file.bin", FaultServer::Fault::kGoSilent);
  SetClock clock;
  manager().clock = &clock;
  results().Clear();
  manager().activeServers = {fault_.Url()};
  manager().CancelAll(0);
  manager().DownloadFile("file.bin", Local("silent"), testkit::Md5Hex(content_),
                         static_cast<int>(content_.size()), &RecordFile, &RecordSpeed, 5);
  manager().StartJob(static_cast<int64_t>(content_.size()));
  ASSERT_TRUE(PollUntil([&] { return fault_.CountRequests("file.bin") >= 1; }));
  // All the server will send is in before the clock moves: bytes read later would count
  // as news at the moved time.
  ASSERT_TRUE(PollUntil([&] { return manager().downloadedBytes >= static_cast<int64_t>(content_.size() / 2); }));

  // Paused, the silence is the player's: nothing ends however long the pause.
  manager().TogglePause();
  clock.now += 4 * manager().tuning.stallMs;
  for (int i = 0; i < 3; ++i) {
    const int seen = fault_.CountRequests("file.bin");
    PollUntil([&] { return !results().files.empty(); }, std::chrono::seconds(1));
    EXPECT_EQ(fault_.CountRequests("file.bin"), seen);
  }
  EXPECT_TRUE(results().files.empty());
  manager().TogglePause();

  // Going on, a stall as long as the limit ends the transfer; the one server is tried
  // once, so the file fails with the network to blame.
  clock.now += manager().tuning.stallMs;
  ASSERT_TRUE(PollUntilFiles(1));
  const FileResult file = results().files[0];
  EXPECT_EQ(file.code, -3);
  EXPECT_EQ(file.failure.kind, FailureKind::kNetwork);
  EXPECT_NE(file.message.find("nothing received"), std::string::npos) << file.message;
}

// Under a speed limit the system used to hold megabytes a server had sent before it went
// away, and the engine went on reading them at the limited rate for half a minute: the
// player saw a dead download move on. What still arrives after the server stops is now
// a few seconds' worth.
TEST_F(FailureCauseTest, AServerThatStopsUnderASpeedLimitIsNoticedAtOnce) {
  const std::string big = testkit::RandomBytes(30 * 1024 * 1024, 9);  // one segment, one transfer
  root_.Write("big.bin", big);
  auto& settings = core::LauncherContext::Instance().settings;
  const auto saved = std::pair{settings.downloadLimit, settings.downloadSpeed};
  settings.downloadLimit = true;
  settings.downloadSpeed = 1000;  // KB/s for all transfers together
  manager().ApplySpeedLimit(0);
  results().Clear();
  manager().activeServers = {nginx_->HttpUrl()};
  manager().CancelAll(0);
  manager().DownloadFile("big.bin", Local("big.bin"), testkit::Md5Hex(big), static_cast<int>(big.size()),
                         &RecordFile, &RecordSpeed, 5);
  manager().StartJob(static_cast<int64_t>(big.size()));
  // Long enough at the limit for the system's buffers to fill as far as they will.
  ASSERT_TRUE(PollUntil([&] { return manager().downloadedBytes > 2 * 1024 * 1024; }));
  nginx_->Stop();
  const int64_t atStop = manager().downloadedBytes;
  ASSERT_TRUE(PollUntilFiles(1));
  const int64_t after = manager().downloadedBytes - atStop;
  EXPECT_LT(results().files[0].code, 0);
  EXPECT_EQ(results().files[0].failure.kind, FailureKind::kNetwork) << results().files[0].message;
  // What the connection held when the server stopped, a few seconds' worth at the limit
  // (1,024,000 bytes per second); it was forty seconds' worth before.
  EXPECT_LT(after, 5 * 1024000) << "bytes counted after the server stopped";
  settings.downloadLimit = saved.first;
  settings.downloadSpeed = saved.second;
  manager().ApplySpeedLimit(0);
}

}  // namespace
}  // namespace vlm::download::test
