// Whole downloads against a real nginx and against the fault-injecting server.
#include <map>

#include "core/launcher_context.h"
#include "download_test_env.h"
#include "testkit/fault_server.h"
#include "testkit/nginx_server.h"
#include "testkit/test_data.h"
#include "util/file_util.h"

namespace vlm::download::test {
namespace {

using testkit::FaultServer;

// Each entry pairs a path, relative both to the served root and to the local target, with its size
// and expected MD5; the tests hand these values to DownloadFile and then check the downloaded file
// against the MD5.
struct GameFile {
  std::string path;
  int size;
  std::string md5;
};

// A small game on disk, served by nginx over HTTP and over HTTPS (which offers HTTP/2).
class NginxDownloadTest : public DownloadTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Fixed seeds give identical bytes and MD5s on every run. nginx serves the tree built here, and
  // the CA bundle is pointed at nginx's certificate before Reinit is called.
  void SetUp() override {
    DownloadTest::SetUp();
    const std::vector<std::pair<std::string, int>> layout = {
        {"KORV_Data/big.assets", 70000000},  // three segments
        {"KORV_Data/exactly32.assets", kSegmentSize},
        {"KORV.exe", 1234567},
        {"KORV_Data/Resources/unity_default_resources", 4096},
        {"KORV_Data/Plugins/Vuplex WebView #1%.vuplex", 5000},  // must be encoded in the URL
    };
    // The seed goes up per file, so no two large files share content.
    uint64_t seed = 1;
    for (const auto& [path, size] : layout) {
      const std::string file = root_.Path(path);
      ASSERT_TRUE(testkit::WriteRandomFile(file, static_cast<size_t>(size), seed++));
      files_.push_back({path, size, testkit::Md5HexOfFile(file)});
    }
    // Twenty small files of 1000 + i*977 bytes (1000, 1977, … 19563) with seeds 100..119, so sizes
    // and bytes all differ.
    for (int i = 0; i < 20; ++i) {
      const std::string path = "KORV_Data/small/" + std::to_string(i) + ".bin";
      const std::string content = testkit::RandomBytes(1000 + i * 977, 100 + i);
      root_.Write(path, content);
      files_.push_back({path, static_cast<int>(content.size()), testkit::Md5Hex(content)});
    }
    nginx_ = std::make_unique<testkit::NginxServer>(root_.path());
    std::string error;
    ASSERT_TRUE(nginx_->Start(&error)) << error;
    core::LauncherContext::Instance().baseConfig.caBundle = nginx_->caFile();
    Reinit();
  }
  // The parameter picks the scheme: false is plain HTTP, true is HTTPS, as the instantiation names
  // them.
  bool Https() const { return GetParam(); }
  std::string Base() const { return Https() ? nginx_->HttpsUrl() : nginx_->HttpUrl(); }

  vlm::test::TempDir root_;
  std::vector<GameFile> files_;
  std::unique_ptr<testkit::NginxServer> nginx_;
};

// Every file is queued before StartJob gets the summed size, and polling runs until there is one
// report per file.
TEST_P(NginxDownloadTest, WholeGameArrivesVerified) {
  manager().activeServers = {Base()};
  manager().CancelAll(0);
  int64_t total = 0;
  for (const auto& f : files_) {
    manager().DownloadFile(f.path, Local(f.path), f.md5, f.size, &RecordFile,
                           &RecordSpeed, 5);
    total += f.size;
  }
  // Here total is the sum of all sizes; the last 2129 message must carry it in both wparam and
  // lparam.
  manager().StartJob(total);
  ASSERT_TRUE(PollUntilFiles(files_.size()));

  EXPECT_EQ(results().files.size(), files_.size());  // one report per file
  for (const auto& r : results().files) EXPECT_EQ(r.code, 0) << r.path << ": " << r.message;
  for (const auto& f : files_) {
    EXPECT_EQ(testkit::Md5HexOfFile(Local(f.path)), f.md5) << f.path;
    EXPECT_FALSE(util::FileExists(Local(f.path) + ".cfg")) << f.path;
  }
  EXPECT_EQ(manager().downloadedBytes, total);
  // The last progress message shows everything in.
  auto progress = window_.Messages(2129);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().wparam, static_cast<uint64_t>(total));
  EXPECT_EQ(progress.back().lparam, total);

  // Counting requests per protocol string and expecting a single key of HTTP/1.1 shows that no
  // request used another protocol, even in the HTTPS run.
  std::map<std::string, int> protocols;
  std::vector<std::string> bigRanges;
  for (const auto& r : nginx_->Requests()) {
    ++protocols[r.protocol];
    if (r.uri == "/KORV_Data/big.assets") bigRanges.push_back(r.range);
  }
  // Over TLS too: a connection per transfer, each HTTP/1.1 (measured faster than HTTP/2).
  EXPECT_EQ(protocols.begin()->first, "HTTP/1.1");
  EXPECT_EQ(protocols.size(), 1u);
  // The test sorts the ranges so it does not depend on arrival order. With 70000000 bytes in
  // 33554432-byte segments, the ranges are 0-33554431, 33554432-67108863 and 67108864-69999999,
  // and the last one ends at size-1.
  std::sort(bigRanges.begin(), bigRanges.end());
  EXPECT_EQ(bigRanges, (std::vector<std::string>{"bytes=0-33554431", "bytes=33554432-67108863",
                                                 "bytes=67108864-69999999"}));
}

// Only the first 40000000 bytes are written locally. The record lists the rest of segment 1 from
// 40000000 and all of segment 2, so exactly those two ranges must be requested.
TEST_P(NginxDownloadTest, ResumesOnlyWhatTheRecordLists) {
  const GameFile& big = files_[0];
  // The first segment and part of the second are on disk; the record says so.
  std::string content;
  ASSERT_TRUE(util::ReadFileToString(root_.Path(big.path), content));
  util::MakeDirs(Local("KORV_Data"));
  util::WriteStringToFile(Local(big.path), content.substr(0, 40000000));
  manager().WriteResumeRecord(Local(big.path), big.md5,
                              {{1, 40000000, 67108863}, {2, 67108864, 69999999}});

  manager().activeServers = {Base()};
  manager().CancelAll(0);
  manager().DownloadFile(big.path, Local(big.path), big.md5, big.size, &RecordFile, nullptr, 5);
  // This is counted at once, before any poll: 70000000 - (67108863-40000000+1) -
  // (69999999-67108864+1) = 70000000 - 27108864 - 2891136 = 40000000.
  EXPECT_EQ(manager().downloadedBytes, 40000000);
  ASSERT_TRUE(PollUntilFiles(1));
  EXPECT_EQ(results().files[0].code, 0) << results().files[0].message;
  EXPECT_EQ(testkit::Md5HexOfFile(Local(big.path)), big.md5);

  std::vector<std::string> ranges;
  // Every request nginx saw is taken, so a request for segment 0 would make the comparison fail.
  for (const auto& r : nginx_->Requests()) ranges.push_back(r.range);
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=40000000-67108863", "bytes=67108864-69999999"}));
}

// The name generator turns the bool into the suffix Http1 or Https2.
INSTANTIATE_TEST_SUITE_P(Protocols, NginxDownloadTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Https2" : "Http1"; });

// ---- The fault matrix ------------------------------------------------------------------------

class FaultMatrixTest : public DownloadTest {
 protected:
  // Each test gets a freshly started fault server with drip rate 2 << 20 (2097152).
  void SetUp() override {
    DownloadTest::SetUp();
    ASSERT_TRUE(server_.Start());
    server_.SetDripRate(2 << 20);
  }
  FaultServer server_;
};

// Each row serves a new file with one fault and checks the final code, the message prefix and,
// where requests is nonzero, how many requests the file cost.
TEST_F(FaultMatrixTest, EndsInSuccessOrInTheDocumentedCode) {
  struct Case {
    const char* name;
    FaultServer::Fault fault;
    int times;  // -1: every request
    int size;
    int code;
    std::string messagePrefix;
    int requests;  // requests made for the file; 0: not checked
  };
  using F = FaultServer::Fault;
  const int small = 300000;
  // Here twoSegments is 33554432 + 1000000 = 34554432 bytes, one more than a segment holds, so the
  // plan has two segments.
  const int twoSegments = kSegmentSize + 1000000;
  const Case cases[] = {
      {"clean", F::kNone, 0, small, 0, "", 1},
      {"reset once", F::kResetMidRange, 1, small, 0, "", 2},
      // Each reset still moves the segment on, so the attempts of both servers are only
      // used up once resets deliver nothing more.
      {"reset always", F::kResetMidRange, -1, small, -3, "", 0},
      {"reset more often than attempts allow", F::kResetMidRange, 7, small, 0, "", 8},
      {"500 always", F::kServerError, -1, small, -3, "0,500", 6},
      {"500 twice", F::kServerError, 2, small, 0, "", 3},
      {"404", F::kNotFound, -1, small, -3, "0,404", 6},
      {"corrupt once", F::kCorrupt, 1, small, 0, "", 2},
      {"corrupt always", F::kCorrupt, -1, small, -4, "check md5 error", 6},
      // Every short answer moves the segment on until it is complete.
      {"short answers", F::kShortRange, -1, small, 0, "", 0},
      {"slow drip", F::kSlowDrip, -1, small, 0, "", 1},
      // A whole file to a range from offset 0 holds the right bytes.
      {"whole file, one segment", F::kIgnoreRange, -1, small, 0, "", 1},
      // Beyond offset 0 it would be the wrong bytes: refused, never written; the file is
      // then fetched whole from offset 0.
      {"whole file, two segments", F::kIgnoreRange, -1, twoSegments, 0, "", 3},
  };
  // The id is incremented before RandomBytes reads it, so f0.bin gets seed 1, f1.bin seed 2, and
  // so on.
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "f" + std::to_string(id++) + ".bin";
    const std::string content = testkit::RandomBytes(static_cast<size_t>(c.size), id);
    server_.AddFile(path, content);
    server_.SetFault(path, c.fault, c.times);
    // The previous case's reports are cleared and its queue cancelled, so only this file's outcome
    // is checked.
    results().Clear();
    manager().CancelAll(0);
    // The same URL appears twice, so attempts on two servers hit one fault table. For "500
    // always", 6 requests means three per entry.
    manager().activeServers = {server_.Url(), server_.Url()};
    manager().DownloadFile(path, Local(path), testkit::Md5Hex(content), c.size, &RecordFile,
                           nullptr, 5);
    // Waiting also for no active or waiting transfers makes the request count final before it is
    // compared.
    ASSERT_TRUE(PollUntil([&] {
      return !results().files.empty() && manager().activeCount() == 0 &&
             manager().waitingCount() == 0;
    }));
    ASSERT_FALSE(results().files.empty());
    for (const auto& r : results().files) {
      EXPECT_EQ(r.code, c.code) << r.message;
      // An empty prefix makes substr(0, 0) return "", so any message passes for rows that don't
      // name one.
      EXPECT_EQ(r.message.substr(0, c.messagePrefix.size()), c.messagePrefix) << r.message;
    }
    // On success, exactly one report is expected, the bytes must match and the resume record must
    // be gone.
    if (c.code == 0) {
      EXPECT_EQ(results().files.size(), 1u);
      EXPECT_EQ(testkit::Md5HexOfFile(Local(path)), testkit::Md5Hex(content));
      EXPECT_FALSE(util::FileExists(Local(path) + ".cfg"));
    } else {
      // Whatever is on disk is not claimed complete: a later attempt starts over or resumes.
      EXPECT_TRUE(testkit::Md5HexOfFile(Local(path)) != testkit::Md5Hex(content) ||
                  util::FileExists(Local(path) + ".cfg"));
    }
    if (c.requests > 0) {
      EXPECT_EQ(server_.CountRequests(path), c.requests);
    }
  }
}

// Both servers answer 500 every time. That means three requests each, and a single report with
// code -3 and message "0,500".
TEST_F(FaultMatrixTest, FailingSegmentTriesEachServerThreeTimesAndReportsOnce) {
  FaultServer second;
  ASSERT_TRUE(second.Start());
  const std::string content = testkit::RandomBytes(100000, 9);
  server_.AddFile("f.bin", content);
  server_.SetFault("f.bin", FaultServer::Fault::kServerError);
  second.AddFile("f.bin", content);
  second.SetFault("f.bin", FaultServer::Fault::kServerError);
  manager().activeServers = {server_.Url(), second.Url()};
  manager().DownloadFile("f.bin", Local("f.bin"), testkit::Md5Hex(content), 100000, &RecordFile,
                         nullptr, 5);
  ASSERT_TRUE(PollUntil([&] { return manager().waitingCount() + manager().activeCount() == 0; }));
  ASSERT_EQ(results().files.size(), 1u);
  EXPECT_EQ(results().files[0].code, -3);
  EXPECT_EQ(results().files[0].message, "0,500");
  EXPECT_EQ(server_.CountRequests("f.bin"), 3);
  EXPECT_EQ(second.CountRequests("f.bin"), 3);
}

// Without an MD5, completeness is judged by size. One short answer costs one follow-up request,
// for 2 in all.
TEST_F(FaultMatrixTest, FileWithoutMd5IsOnlyDoneWhenComplete) {
  const std::string content = testkit::RandomBytes(200000, 4);
  server_.AddFile("list.txt", content);
  server_.SetFault("list.txt", FaultServer::Fault::kShortRange, 1);
  manager().activeServers = {server_.Url()};
  manager().DownloadFile("list.txt", Local("list.txt"), "", 200000, &RecordFile, nullptr, 4);
  ASSERT_TRUE(PollUntilFiles(1));
  EXPECT_EQ(results().files[0].code, 0);
  EXPECT_EQ(testkit::Md5HexOfFile(Local("list.txt")), testkit::Md5Hex(content));
  EXPECT_EQ(server_.CountRequests("list.txt"), 2);  // the short answer was followed up

  results().Clear();
  // Answers that stop ever shorter: reported only once every byte is in.
  server_.SetFault("list.txt", FaultServer::Fault::kShortRange, -1);
  // The same remote file goes to a new local path, so this pass starts with nothing on disk.
  // Answers that are always short need more than 3 requests.
  manager().DownloadFile("list.txt", Local("again.txt"), "", 200000, &RecordFile, nullptr, 4);
  ASSERT_TRUE(PollUntilFiles(1));
  EXPECT_EQ(results().files[0].code, 0) << results().files[0].message;
  EXPECT_EQ(testkit::Md5HexOfFile(Local("again.txt")), testkit::Md5Hex(content));
  EXPECT_GT(server_.CountRequests("list.txt"), 3);
}

// The first server corrupts every answer and gets 3 requests. The second serves the file intact
// and gets 1.
TEST_F(FaultMatrixTest, WrongFileIsFetchedAgainOnTheNextServer) {
  FaultServer second;
  ASSERT_TRUE(second.Start());
  const std::string content = testkit::RandomBytes(500000, 5);
  server_.AddFile("g.bin", content);
  server_.SetFault("g.bin", FaultServer::Fault::kCorrupt);
  second.AddFile("g.bin", content);
  manager().activeServers = {server_.Url(), second.Url()};
  manager().DownloadFile("g.bin", Local("g.bin"), testkit::Md5Hex(content), 500000, &RecordFile,
                         nullptr, 5);
  ASSERT_TRUE(PollUntilFiles(1));
  EXPECT_EQ(results().files[0].code, 0);
  EXPECT_EQ(server_.CountRequests("g.bin"), 3);
  EXPECT_EQ(second.CountRequests("g.bin"), 1);
  std::string trace;
  // The trace log in SaveDir must hold "g.bin:" followed by the expected MD5 and "!=", which
  // records the mismatch seen on the first server.
  util::ReadFileToString(core::LauncherContext::Instance().SaveDir() + "/dltrace.log", trace);
  EXPECT_NE(trace.find("g.bin:" + testkit::Md5Hex(content) + "!="), std::string::npos) << trace;
}

}  // namespace
}  // namespace vlm::download::test
