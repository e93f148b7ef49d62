// Blocking requests: server walking, outcome rules, TLS, reports and the trace log.
#include <filesystem>
#include <thread>

#include "core/launcher_context.h"
#include "download_test_env.h"
#include "testkit/fault_server.h"
#include "testkit/nginx_server.h"
#include "util/file_util.h"

namespace vlm::download::test {
namespace {

using testkit::FaultServer;

TEST(JoinUrlTest, JoinsBaseAndPath) {
  struct Case {
    const char* base;
    const char* path;
    const char* joined;
  };
  const Case cases[] = {
      {"https://cdn.example/", "version_map.txt", "https://cdn.example/version_map.txt"},
      {"https://cdn.example", "version_map.txt", "https://cdn.example/version_map.txt"},
      {"", "version_map.txt", "version_map.txt"},
      {"https://cdn.example/", "/a/b", "https://cdn.example//a/b"},
      {"https://cdn.example/base", "", "https://cdn.example/base/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DownloadManager::JoinUrl(c.base, c.path), c.joined) << c.base << " + " << c.path;
  }
}

class RequestTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    ASSERT_TRUE(a_.Start());
    ASSERT_TRUE(b_.Start());
  }
  FaultServer a_, b_;
};

TEST_F(RequestTest, MemoryRequestWalksServersThreeTimesEach) {
  // The built-in shape: the primary twice, then a fallback. All fail.
  a_.SetAnswer("doc", 500, "boom");
  b_.SetAnswer("doc", 404, "gone");
  manager().activeServers = {a_.Url(), a_.Url(), b_.Url()};
  EXPECT_TRUE(manager().DownloadMemory("doc", "", &RecordMemory, 7));

  ASSERT_EQ(results().memory.size(), 1u);
  const auto& r = results().memory[0];
  EXPECT_EQ(r.id, 7);
  EXPECT_EQ(r.code, -2);
  EXPECT_EQ(r.message, "404");  // the last failure's status
  EXPECT_EQ(r.url, "doc/");
  EXPECT_EQ(a_.CountRequests("doc"), 6);
  EXPECT_EQ(b_.CountRequests("doc"), 3);
}

TEST_F(RequestTest, MemoryOutcomes) {
  struct Case {
    const char* name;
    int firstStatus;
    std::string firstBody;
    int expectedCode;
    bool expectMessage;
    int firstCount;   // requests the first server saw
    int secondCount;  // requests the second server saw (it answers good JSON)
  };
  const Case cases[] = {
      {"json", 200, R"({"DlcAddr":["x"]})", 0, false, 1, 0},
      // A 200 that is not JSON is final: no other server is asked.
      {"not json", 200, "<html>", 0, true, 1, 0},
      {"empty 200", 200, "", 0, true, 1, 0},
      // 206 is not an answer to a document request; the walk goes on.
      {"partial", 206, R"({"a":1})", 0, false, 3, 1},
      {"server error", 500, "", 0, false, 3, 1},
      // Nesting deeper than the JSON reader allows is an unusable answer, not a crash.
      {"deep", 200, std::string(5000, '['), 0, true, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    results().Clear();
    a_.ClearLog();
    b_.ClearLog();
    a_.SetAnswer("doc", c.firstStatus, c.firstBody);
    b_.SetAnswer("doc", 200, R"({"from":"b"})");
    manager().activeServers = {a_.Url(), b_.Url()};
    manager().DownloadMemory("doc", "", &RecordMemory, 1);
    ASSERT_EQ(results().memory.size(), 1u);
    EXPECT_EQ(results().memory[0].code, c.expectedCode);
    EXPECT_EQ(!results().memory[0].message.empty(), c.expectMessage)
        << results().memory[0].message;
    EXPECT_EQ(a_.CountRequests("doc"), c.firstCount);
    EXPECT_EQ(b_.CountRequests("doc"), c.secondCount);
  }
}

TEST_F(RequestTest, MemoryRequestPostsTheBody) {
  a_.SetAnswer("get/urls", 200, "{}");
  manager().activeServers = {a_.Url()};
  manager().DownloadMemory("get/urls", "key=1&udid=2", &RecordMemory, 1);
  auto log = a_.Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].body, "key=1&udid=2");
  ASSERT_EQ(results().memory.size(), 1u);
  EXPECT_EQ(results().memory[0].url, "get/urls/key=1&udid=2");
}

TEST_F(RequestTest, MemoryRequestWithoutServers) {
  manager().activeServers.clear();
  EXPECT_FALSE(manager().DownloadMemory("doc", "", &RecordMemory, 3));
  ASSERT_EQ(results().memory.size(), 1u);
  EXPECT_EQ(results().memory[0].code, -1);
  EXPECT_EQ(results().memory[0].message, "DownloadMemory URL is empty");
  EXPECT_EQ(results().memory[0].data, "");
}

TEST_F(RequestTest, OverlongAnswerFailsInsteadOfGrowingWithoutEnd) {
  a_.SetAnswer("doc", 200, std::string((64u << 20) + 1, ' '));
  manager().activeServers = {a_.Url()};
  manager().DownloadMemory("doc", "", &RecordMemory, 1);
  ASSERT_EQ(results().memory.size(), 1u);
  EXPECT_EQ(results().memory[0].code, -2);
}

TEST_F(RequestTest, UrlRequestIsOneAttempt) {
  a_.SetAnswer("ip", 500, "");
  a_.SetAnswer("ok", 200, "203.0.113.7");
  manager().DownloadUrlToMemory(a_.Url() + "ip", "", &RecordMemory, 2);
  manager().DownloadUrlToMemory(a_.Url() + "ok", "", &RecordMemory, 2);
  ASSERT_EQ(results().memory.size(), 2u);
  EXPECT_EQ(results().memory[0].code, -2);
  EXPECT_EQ(results().memory[0].message, "500");
  EXPECT_EQ(a_.CountRequests("ip"), 1);
  EXPECT_EQ(results().memory[1].code, 0);
  EXPECT_EQ(results().memory[1].data, "203.0.113.7");  // no JSON check here
}

TEST_F(RequestTest, ProbeOutcomes) {
  const std::string big(1 << 20, 'x');
  a_.AddFile("present.patch", "0123456789");
  a_.AddFile("big.patch", big);
  a_.SetFault("big.patch", FaultServer::Fault::kIgnoreRange);
  a_.SetAnswer("broken.patch", 500, "");
  b_.AddFile("broken.patch", "late");
  struct Case {
    const char* path;
    bool found;
    int code;
    int firstCount;
    int secondCount;
  };
  const Case cases[] = {
      {"present.patch", true, 0, 1, 0},
      // Missing on the first server: that is the answer, the second is not asked.
      {"missing.patch", false, 0, 1, 0},
      // A server that sends the whole file is cut off after the first bytes.
      {"big.patch", true, 0, 1, 0},
      {"broken.patch", true, 0, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    results().Clear();
    manager().activeServers = {a_.Url(), b_.Url()};
    EXPECT_TRUE(manager().CheckRemoteFile(c.path, "", &RecordProbe, 4));
    ASSERT_EQ(results().probes.size(), 1u);
    EXPECT_EQ(results().probes[0].found, c.found);
    EXPECT_EQ(results().probes[0].code, c.code);
    EXPECT_EQ(a_.CountRequests(c.path), c.firstCount);
    EXPECT_EQ(b_.CountRequests(c.path), c.secondCount);
  }
  auto log = a_.Requests();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].range, "bytes=0-0");
}

TEST_F(RequestTest, ProbeThatFailsEverywhereIsNotFound) {
  a_.SetAnswer("x.patch", 500, "");
  manager().activeServers = {a_.Url()};
  manager().CheckRemoteFile("x.patch", "", &RecordProbe, 4);
  ASSERT_EQ(results().probes.size(), 1u);
  EXPECT_EQ(results().probes[0].code, -2);
  EXPECT_FALSE(results().probes[0].found);
  EXPECT_EQ(a_.CountRequests("x.patch"), 3);

  results().Clear();
  manager().activeServers.clear();
  EXPECT_FALSE(manager().CheckRemoteFile("x.patch", "", &RecordProbe, 4));
  EXPECT_TRUE(results().probes.empty());
}

TEST_F(RequestTest, RequestInProgressEndsSilentlyWhenTheEngineStops) {
  a_.SetDripRate(64 * 1024);
  a_.SetAnswer("slow", 200, std::string(8 << 20, 'x'));
  a_.SetFault("slow", FaultServer::Fault::kSlowDrip);
  manager().activeServers = {a_.Url(), a_.Url()};
  std::thread ui([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    manager().StopAcceptingData();
  });
  manager().DownloadMemory("slow", "", &RecordMemory, 1);
  ui.join();
  EXPECT_TRUE(results().memory.empty());
  EXPECT_EQ(a_.CountRequests("slow"), 1);  // no further attempt once stopped
}

// A server that answers too slowly ends its attempt with a timeout on the stall or the
// body limit and is not asked again; the next server still gets its turn. (A gate answer
// trickled at a byte per ten seconds used to hold the worker for six minutes.)
TEST_F(RequestTest, SlowAnswersEndOnTheirLimitsAndTheWalkGoesOn) {
  struct Case {
    const char* name;
    int trickleMs;  // between bytes of the body, after the headers came at once
  };
  const Case cases[] = {
      {"trickled body", 100},     // never stalls; the body limit ends it
      {"silent after headers", 600000},  // the stall limit ends it
  };
  const auto saved = manager().requestLimits;
  manager().requestLimits.stallMs = 1500;
  manager().requestLimits.bodyMs = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    a_.SetTrickleInterval(c.trickleMs);
    a_.SetAnswer("gate", 200, std::string(4000, ' ') + "{}");
    a_.SetFault("gate", FaultServer::Fault::kTrickle);
    b_.SetAnswer("gate", 200, R"({"from":"b"})");
    for (bool second : {true, false}) {
      results().Clear();
      a_.ClearLog();
      b_.ClearLog();
      manager().activeServers = second ? std::vector{a_.Url(), b_.Url()} : std::vector{a_.Url()};
      manager().DownloadMemory("gate", "", &RecordMemory, 1);
      ASSERT_EQ(results().memory.size(), 1u);
      EXPECT_EQ(a_.CountRequests("gate"), 1);
      if (second) {
        EXPECT_EQ(results().memory[0].code, 0);
        EXPECT_EQ(results().memory[0].data, R"({"from":"b"})");
      } else {
        EXPECT_EQ(results().memory[0].code, -2);
        EXPECT_EQ(results().memory[0].message, "timeout");
      }
    }
  }
  manager().requestLimits = saved;
}

TEST_F(RequestTest, ReportsQueueAndFlushOnePerCall) {
  manager().SendReport(R"({"n":1})", a_.Url() + "track", false);
  manager().SendReport(R"({"n":2})", a_.Url() + "track", false);
  EXPECT_EQ(a_.Requests().size(), 0u);
  manager().FlushQueuedReport();
  manager().FlushQueuedReport();
  manager().FlushQueuedReport();  // nothing left
  auto log = a_.Requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].body, R"({"n":1})");
  EXPECT_EQ(log[0].contentType, "application/json; charset=UTF-8");
  EXPECT_EQ(log[1].body, R"({"n":2})");
}

TEST_F(RequestTest, AttributionEventIsAQueryString) {
  core::LauncherContext::Instance().baseConfig.services.attributionUrl = a_.Url();
  Reinit();
  EXPECT_EQ(manager().attributionUrl, a_.Url() + "v1/adjust");
  manager().SendReport("event=start&gid=9", manager().attributionUrl, true);
  auto log = a_.Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].target, "/v1/adjust?event=start&gid=9");
}

TEST_F(RequestTest, ServerListsFollowTheBaseConfiguration) {
  auto& base = core::LauncherContext::Instance().baseConfig;
  EXPECT_EQ(manager().gateServers, base.services.gateUrls);
  EXPECT_EQ(manager().trackingUrl, base.services.trackUrl + "f41d90a3c7b55e08d2c96af3");
  manager().SetCdnServers({"https://from-gate/"});
  EXPECT_EQ(manager().cdnServers, std::vector<std::string>{"https://from-gate/"});

  base.gateUrls = {"https://gate.test/"};
  base.dlcUrls = {"https://cdn.test/"};
  base.trackUrl = "https://track.test/t";
  Reinit();
  EXPECT_EQ(manager().gateServers, base.gateUrls);
  EXPECT_EQ(manager().trackingUrl, "https://track.test/t");
  manager().SetCdnServers({"https://from-gate/"});
  EXPECT_EQ(manager().cdnServers, base.dlcUrls);
  manager().UseCdnServers();
  EXPECT_EQ(manager().activeServers, base.dlcUrls);
  manager().UseGateServers();
  EXPECT_EQ(manager().activeServers, base.gateUrls);
}

TEST_F(RequestTest, TraceLogIsTruncatedAtInit) {
  manager().Trace("first line\n");
  manager().Trace("second line\n");
  const std::string log = core::LauncherContext::Instance().SaveDir() + "/dltrace.log";
  std::string text;
  ASSERT_TRUE(util::ReadFileToString(log, text));
  EXPECT_EQ(text, "first line\nsecond line\n");
  Reinit();
  ASSERT_TRUE(util::ReadFileToString(log, text));
  EXPECT_EQ(text, "");
}

// The log is truncated at every start and appended to all along; a link planted at its
// name or at "save" is replaced by a file (a folder) of our own, never written through.
TEST_F(RequestTest, TraceLogNeverGoesThroughAPlantedLink) {
  namespace fs = std::filesystem;
  const std::string save = core::LauncherContext::Instance().SaveDir();
  const std::string outside = dir_.Path("outside");
  struct Case {
    const char* name;
    std::string link;
    bool toFolder;
  };
  const Case cases[] = {
      {"at the log", save + "/dltrace.log", false},
      {"at the save folder", save, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(outside);
    fs::create_directories(outside);
    ASSERT_TRUE(util::WriteStringToFile(outside + "/dltrace.log", "not the launcher's"));
    fs::remove_all(c.link);
    fs::create_directories(fs::path(c.link).parent_path());
    if (c.toFolder)
      fs::create_directory_symlink(outside, c.link);
    else
      fs::create_symlink(outside + "/dltrace.log", c.link);
    Reinit();
    manager().Trace("a line\n");
    std::string text;
    ASSERT_TRUE(util::ReadFileToString(outside + "/dltrace.log", text));
    EXPECT_EQ(text, "not the launcher's");
    EXPECT_FALSE(fs::is_symlink(c.link));
    ASSERT_TRUE(util::ReadFileToString(save + "/dltrace.log", text));
    EXPECT_EQ(text, "a line\n");
  }
}

// TLS is verified: the fixture's CA must be named, and then the peer is accepted.
TEST_F(DownloadTest, HttpsNeedsTheConfiguredCa) {
  vlm::test::TempDir root;
  root.Write("version_map.txt", R"({"version":"1_0_0","list":{}})");
  testkit::NginxServer nginx(root.path());
  std::string error;
  ASSERT_TRUE(nginx.Start(&error)) << error;

  manager().activeServers = {nginx.HttpsUrl()};
  manager().DownloadMemory("version_map.txt", "", &RecordMemory, 2);
  ASSERT_EQ(results().memory.size(), 1u);
  EXPECT_EQ(results().memory[0].code, -2);  // unknown issuer

  results().Clear();
  core::LauncherContext::Instance().baseConfig.caBundle = nginx.caFile();
  Reinit();
  for (const std::string& base :
       {nginx.HttpsUrl(), "https://localhost:" + std::to_string(nginx.httpsPort()) + "/"}) {
    manager().activeServers = {base};
    manager().DownloadMemory("version_map.txt", "", &RecordMemory, 2);
  }
  ASSERT_EQ(results().memory.size(), 2u);
  for (const auto& r : results().memory) {
    EXPECT_EQ(r.code, 0) << r.message;
    EXPECT_EQ(r.data, R"({"version":"1_0_0","list":{}})");
  }
}

}  // namespace
}  // namespace vlm::download::test
