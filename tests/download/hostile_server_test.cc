// What a broken or hostile server, a planted link or a stop in the middle must not do to
// the engine: wrong bytes kept, writes outside the launcher folder, a downgrade to plain
// HTTP, a close that waits for a silent server.
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <future>
#include <thread>

#include "core/launcher_context.h"
#include "download_test_env.h"
#include "testkit/fault_server.h"
#include "testkit/loopback.h"
#include "testkit/nginx_server.h"
#include "testkit/test_data.h"
#include "util/file_util.h"

namespace vlm::download::test {
namespace {

namespace fs = std::filesystem;
using testkit::FaultServer;

class HostileServerTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    ASSERT_TRUE(server_.Start());
    server_.SetDripRate(2 << 20);
    manager().activeServers = {server_.Url()};
  }
  // Runs one file to its report.
  FileResult Fetch(const std::string& path, const std::string& local, const std::string& md5,
                   int size) {
    results().Clear();
    manager().CancelAll(0);
    manager().DownloadFile(path, local, md5, size, &RecordFile, nullptr, 7);
    EXPECT_TRUE(PollUntil([] { return !results().files.empty(); }));
    return results().files.empty() ? FileResult{} : results().files[0];
  }
  FaultServer server_;
};

// A kill leaves part of the file and a record that resumes at its middle; the server
// then answers that range with the whole file.
TEST_F(HostileServerTest, ResumedFileFinishesAgainstServerIgnoringRange) {
  const int size = 400000;
  const std::string content = testkit::RandomBytes(size, 11);
  const std::string md5 = testkit::Md5Hex(content);
  server_.AddFile("r.bin", content);
  server_.SetFault("r.bin", FaultServer::Fault::kIgnoreRange);
  util::MakeDirs(Local(""));
  ASSERT_TRUE(util::WriteStringToFile(Local("r.bin"), content.substr(0, 150000)));
  manager().WriteResumeRecord(Local("r.bin"), md5, {SegmentEntry{0, 150000, size - 1}});

  const FileResult r = Fetch("r.bin", Local("r.bin"), md5, size);
  EXPECT_EQ(r.code, 0) << r.message;
  EXPECT_EQ(testkit::Md5HexOfFile(Local("r.bin")), md5);
  EXPECT_FALSE(util::FileExists(Local("r.bin.cfg")));
  EXPECT_EQ(server_.CountRequests("r.bin"), 2);  // the refused resume, then the whole file
}

// A map entry that says size 0 (or says no size) stays held to its MD5: with the digest
// of real content it is a wrong entry, not an empty file to install.
TEST_F(HostileServerTest, AnEmptyEntryIsStillHeldToItsMd5) {
  const std::string program = testkit::RandomBytes(5000, 3);
  server_.AddFile("KORV", program);
  struct Case {
    const char* name;
    std::string md5;
    int code;
  };
  const Case cases[] = {
      {"md5 of real content", testkit::Md5Hex(program), -4},
      {"md5 of nothing", testkit::Md5Hex(""), 0},
      {"no md5", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    util::RemoveFile(Local("KORV"));
    const FileResult r = Fetch("KORV", Local("KORV"), c.md5, 0);
    EXPECT_EQ(r.code, c.code) << r.message;
  }
}

// What is staged is a regular file of the launcher's own, whatever lay at its name.
TEST_F(HostileServerTest, StagedFileIsFreshAndNeverWrittenThroughALink) {
  const std::string outside = dir_.Path("outside.txt");
  struct Case {
    const char* name;
    int size;
    bool link;  // a link to `outside` at the target; else a stale regular file
  };
  const Case cases[] = {
      {"empty entry over stale bytes", 0, false},
      {"empty entry over a link", 0, true},
      {"file over a link", 5000, true},
  };
  int seed = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(util::WriteStringToFile(outside, "outside, keep"));
    const std::string path = "t" + std::to_string(seed) + ".bin";
    const std::string content = testkit::RandomBytes(static_cast<size_t>(c.size), seed++);
    server_.AddFile(path, content);
    util::MakeDirs(Local(""));
    if (c.link)
      fs::create_symlink(outside, Local(path));
    else
      ASSERT_TRUE(util::WriteStringToFile(Local(path), "stale bytes of an earlier pass"));

    const FileResult r = Fetch(path, Local(path), testkit::Md5Hex(content), c.size);
    EXPECT_EQ(r.code, 0) << r.message;
    EXPECT_FALSE(fs::is_symlink(Local(path)));
    EXPECT_EQ(testkit::Md5HexOfFile(Local(path)), testkit::Md5Hex(content));
    std::string kept;
    ASSERT_TRUE(util::ReadFileToString(outside, kept));
    EXPECT_EQ(kept, "outside, keep");
  }
}

// A link where a folder of the staged file belongs, the staging folder itself included,
// is replaced by a real folder: nothing is written where it pointed.
TEST_F(HostileServerTest, StagedFileNeverLandsOutsideThroughAFolderLink) {
  const std::string outside = dir_.Path("outside");
  const char* links[] = {"files", "files/sub", "files/sub/deeper"};
  int seed = 40;
  for (const char* link : links) {
    SCOPED_TRACE(link);
    fs::remove_all(dir_.Path("files"));
    fs::create_directories(dir_.Path("files"));
    fs::remove_all(outside);
    util::MakeDirs(outside);
    ASSERT_TRUE(util::WriteStringToFile(outside + "/keep.txt", "keep"));
    fs::create_directories(dir_.Path(link));
    fs::remove(dir_.Path(link));
    fs::create_directory_symlink(outside, dir_.Path(link));
    const std::string content = testkit::RandomBytes(70000, seed++);
    const std::string md5 = testkit::Md5Hex(content);
    server_.AddFile("deep.bin", content);

    const FileResult r = Fetch("deep.bin", Local("sub/deeper/deep.bin"), md5, 70000);
    EXPECT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(testkit::Md5HexOfFile(Local("sub/deeper/deep.bin")), md5);
    for (const char* level : {"files", "files/sub", "files/sub/deeper"})
      EXPECT_FALSE(fs::is_symlink(dir_.Path(level))) << level;
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    std::string kept;
    EXPECT_TRUE(util::ReadFileToString(outside + "/keep.txt", kept));
    EXPECT_EQ(kept, "keep");
  }
}

// Over TLS a redirect may move to another TLS address, never to plain HTTP; plain HTTP
// may still be redirected.
TEST_F(HostileServerTest, RedirectFromHttpsToHttpIsNotFollowed) {
  vlm::test::TempDir www;
  www.Write("doc.json", "{\"a\": 1}");
  testkit::NginxServer::Options options;
  options.root = www.path();
  options.extraConfig =
      "    location /down/ { return 302 http://127.0.0.1:{http}/doc.json; }\n"
      "    location /tls/ { return 302 https://127.0.0.1:{https}/doc.json; }\n";
  testkit::NginxServer nginx(options);
  std::string error;
  ASSERT_TRUE(nginx.Start(&error)) << error;
  core::LauncherContext::Instance().baseConfig.caBundle = nginx.caFile();
  Reinit();
  struct Case {
    std::string base;
    const char* path;
    bool followed;
  };
  const Case cases[] = {
      {nginx.HttpsUrl(), "down/x", false},
      {nginx.HttpsUrl(), "tls/x", true},
      {nginx.HttpUrl(), "tls/x", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + c.path);
    results().Clear();
    manager().activeServers = {c.base};
    manager().DownloadMemory(c.path, "", &RecordMemory, 1);
    ASSERT_EQ(results().memory.size(), 1u);
    EXPECT_EQ(results().memory[0].code == 0, c.followed) << results().memory[0].message;

    const std::string local = Local("redirected" + std::to_string(n++));
    const FileResult r = Fetch(c.path, local, testkit::Md5Hex("{\"a\": 1}"), 8);
    EXPECT_EQ(r.code == 0, c.followed) << r.message;
  }
}

// A server that takes the connection and never answers holds a blocking request until
// its timeout; stopping the engine must end it at once.
TEST_F(HostileServerTest, StopEndsABlockingRequestToASilentServer) {
  int port = 0;
  const int listener = testkit::ListenOnLoopback(port);
  ASSERT_GE(listener, 0);
  // The request blocks the worker while the UI thread stops the engine: the engine moves
  // to a thread of its own for it, as the launcher's worker has one.
  manager().Shutdown();
  auto request = std::async(std::launch::async, [&] {
    manager().Init();
    manager().activeServers = {"http://127.0.0.1:" + std::to_string(port) + "/"};
    const bool answered = manager().DownloadMemory("silent.json", "", &RecordMemory, 1);
    manager().Shutdown();
    return answered;
  });
  const int accepted = ::accept(listener, nullptr, nullptr);
  manager().StopAcceptingData();
  // Far below the request's own 60 s timeout: a hang shows, speed does not matter.
  EXPECT_EQ(request.wait_for(std::chrono::seconds(15)), std::future_status::ready);
  request.wait();
  EXPECT_TRUE(results().memory.empty());  // no callback once stopped
  if (accepted >= 0) ::close(accepted);
  ::close(listener);
}

// A full disk is a disk-space error naming the folder, with only stored bytes counted;
// once there is room again the same file resumes and ends byte-exact.
TEST_F(HostileServerTest, FullDiskIsReportedAsSuchAndRecoversAfterwards) {
  const std::string folder = Local("small");
  util::MakeDirs(folder);
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "a small volume needs mount (root): " << std::strerror(errno);
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{folder};
  const int size = 3 << 20;
  const std::string content = testkit::RandomBytes(size, 31);
  const std::string md5 = testkit::Md5Hex(content);
  server_.AddFile("big.bin", content);

  const FileResult full = Fetch("big.bin", folder + "/big.bin", md5, size);
  EXPECT_EQ(full.code, -5) << full.message;
  EXPECT_EQ(full.message, "disk full:" + folder);
  EXPECT_LT(manager().downloadedBytes, size);  // never shown as all in

  ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT, "size=8m"), 0)
      << std::strerror(errno);
  const FileResult again = Fetch("big.bin", folder + "/big.bin", md5, size);
  EXPECT_EQ(again.code, 0) << again.message;
  EXPECT_EQ(testkit::Md5HexOfFile(folder + "/big.bin"), md5);
}

}  // namespace
}  // namespace vlm::download::test
