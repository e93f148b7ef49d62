// The pre-download beside the resting pipeline, against a real content server, with the
// demo game client listening, and the update that later takes its files.
#include "pipeline/pre_download_state.h"

#include <signal.h>

#include <filesystem>
#include <fstream>

#include <json/json.h>

#include "core/game_control.h"
#include "core/messages.h"
#include "core/version_map.h"
#include "download/download_manager.h"
#include "pipeline/pipeline.h"
#include "pipeline_harness.h"
#include "support/child_process.h"
#include "testkit/test_data.h"
#include "util/file_util.h"

namespace vlm::game_test {
namespace {

namespace fs = std::filesystem;
using pipeline::PreDownloadState;

constexpr const char* kA = "10080_1_0";
constexpr const char* kB = "10080_2_0";

class PreDownloadTest : public PipelineTest {
 protected:
  // A installed; B changes the program and a big file and adds one.
  void MakeReleases(size_t bigSize) {
    testkit::WriteRandomFile(dir_.Path("A/KORV_Data/big.bin"), bigSize, 1);
    testkit::WriteRandomFile(dir_.Path("A/KORV_Data/other.bin"), bigSize, 2);
    dir_.Write("A/KORV_Data/same.txt", "same");
    dir_.Write("A/KORV", "client A");
    fs::copy(dir_.Path("A"), dir_.Path("B"), fs::copy_options::recursive);
    dir_.Write("B/KORV", "client B");
    testkit::WriteRandomFile(dir_.Path("B/KORV_Data/other.bin"), bigSize, 3);
    testkit::WriteRandomFile(dir_.Path("B/KORV_Data/new.bin"), bigSize, 4);
    std::ofstream(dir_.Path("B/KORV_Data/big.bin"), std::ios::app) << "a tail in B";
    Publish("A", kA, "cdnA");
    Publish("B", kB, "cdnB", "A", kA);
    InstallRelease("cdnA", "A");
  }

  std::string VersionFolder() { return Launcher(std::string("update/predownload/") + kB); }

  // Starts the pre-download the way the main window does, and runs it to its end.
  bool RunPredownload(std::chrono::milliseconds limit = 60s) {
    ctx_.predownloadRequested = true;
    ctx_.StartPreDownload();
    loop_.RunUntilIdle();
    if (!ctx_.PreDownload()) return false;
    return TickUntil([&] { return !ctx_.PreDownload(); }, limit);
  }

  // Runs a game pass (the user pressed UPDATE) to its end.
  bool RunGameUpdate() {
    int serial = pipeline::LastOutcome().serial;
    ctx_.RestartGameUpdate(false, true);
    return TickUntil([&] {
      auto o = pipeline::LastOutcome();
      return o.serial > serial && o.pass == core::State::kGamePass &&
             o.kind != pipeline::PassOutcome::kRunning;
    }, 120s);
  }

  void ExpectGameIs(const std::string& folder) {
    for (const char* name : {"KORV", "KORV_Data/big.bin", "KORV_Data/other.bin",
                             "KORV_Data/new.bin", "KORV_Data/same.txt"}) {
      if (!fs::exists(dir_.Path(folder + "/" + name))) continue;
      EXPECT_EQ(testkit::Md5HexOfFile(dir_.Path("game/") + name),
                testkit::Md5HexOfFile(dir_.Path(folder + "/") + name))
          << name;
    }
  }
};

TEST_F(PreDownloadTest, FinishedPredownloadIsMovedByTheUpdateWithoutFetchingItAgain) {
  MakeReleases(300000);
  WriteGate("cdnA");
  WritePredownloadAnswer("cdnB");
  test::ChildProcess game;
  ASSERT_TRUE(game.Start(VLM_KORV_BIN, {"--announce-ms", "0"}));
  ASSERT_TRUE(game.WaitForOutput("KORV window", 10s));

  ASSERT_TRUE(RunPredownload());
  EXPECT_TRUE(fs::exists(VersionFolder() + "/predownload_version_map.txt"));
  EXPECT_FALSE(fs::exists(VersionFolder() + "/tmp_predownload_version_map.txt"));
  // Patches where the release has them, whole files otherwise.
  EXPECT_TRUE(fs::exists(VersionFolder() + "/KORV_Data/big.bin.patch"));
  EXPECT_TRUE(fs::exists(VersionFolder() + "/KORV_Data/new.bin"));
  EXPECT_FALSE(fs::exists(VersionFolder() + "/KORV_Data/same.txt"));
  EXPECT_EQ(ctx_.predownloadFolders, std::vector<std::string>{kB});
  EXPECT_FALSE(ctx_.predownloadRequested);
  EXPECT_EQ(window_.Of(core::kMsgPreDlcTab),
            (std::vector<UiMessage>{{core::kMsgPreDlcTab, 2, 0},
                                    {core::kMsgPreDlcTab, 2, 1},
                                    {core::kMsgPreDlcTab, 3, 0}}));
  ASSERT_TRUE(game.WaitForOutput("received 2527 0 4", 10s)) << game.output();
  const std::string out = game.output();
  EXPECT_LT(out.find("received 2527 0 3"), out.find("received 2527 0 4")) << out;
  EXPECT_TRUE(dialogs_.boxes.empty());

  // B is released: the update finds every file it needs in the pre-download folder.
  WriteGate("cdnB");
  size_t before = Requests().size();
  ASSERT_TRUE(RunGameUpdate());
  ASSERT_EQ(pipeline::LastOutcome().kind, pipeline::PassOutcome::kDone)
      << pipeline::LastOutcome().errorMessage << " " << pipeline::LastOutcome().errorDetail;
  EXPECT_EQ(ctx_.localGameVersion, kB);
  ExpectGameIs("B");
  auto requests = Requests();
  for (size_t i = before; i < requests.size(); ++i) {
    const std::string& uri = requests[i];
    for (const char* name : {"KORV_Data/big.bin", "KORV_Data/new.bin", "KORV_Data/other.bin"})
      EXPECT_EQ(uri.find(name), std::string::npos) << "fetched again: " << uri;
  }
  game.Kill(SIGTERM);
  EXPECT_EQ(game.Wait(10s).value_or(-1), 0);
}

// A pre-download whose files the server does not have fails on the first of them, and
// the files still queued are dropped instead of being fetched for nobody.
TEST_F(PreDownloadTest, AFailedPredownloadDropsTheFilesStillQueued) {
  MakeReleases(20000);
  WriteGate("cdnA");
  WritePredownloadAnswer("cdnB");
  fs::remove_all(Served("cdnB/KORV_Data"));
  fs::remove_all(Served("cdnB/patchs"));
  std::string text;
  Json::Value map;
  ASSERT_TRUE(util::ReadFileToString(Served("cdnB/version_map.txt"), text));
  ASSERT_TRUE(util::ParseJson(text, map));
  for (int i = 0; i < 200; ++i) {
    Json::Value entry(Json::objectValue);
    entry["md5"] = testkit::Md5Hex("missing " + std::to_string(i));
    entry["size"] = 1000;
    map["list"]["KORV_Data/missing/m" + std::to_string(i)] = entry;
  }
  ASSERT_TRUE(util::WriteStringToFile(Served("cdnB/version_map.txt"), util::StyledJson(map)));

  ctx_.predownloadRequested = true;
  ctx_.StartPreDownload();
  loop_.RunUntilIdle();
  ASSERT_TRUE(TickUntil([&] { return !dialogs_.boxes.empty(); }, 60s));
  ASSERT_TRUE(TickUntil([] { return !download::DownloadManager::Instance().Busy(); }, 2s));
  size_t missing = 0;
  for (const std::string& uri : Requests()) missing += uri.find("/missing/") != std::string::npos;
  EXPECT_LT(missing, 50u);  // a few transfer slots' worth, not three for each of 200
}

TEST_F(PreDownloadTest, ServersComeFromTheServiceOrTheGateOrNowhere) {
  MakeReleases(20000);
  struct Row {
    std::string name;
    bool service;       // the pre-download service names the servers
    bool gatePreDlc;    // the gate names them
    bool finished;
  };
  for (const Row& row : {Row{"service", true, false, true}, Row{"gate", false, true, true},
                         Row{"none", false, false, false}}) {
    SCOPED_TRACE(row.name);
    fs::remove_all(Launcher("update/predownload"));
    fs::remove(Served("gate/pre_download"));
    ctx_.predownloadFolders.clear();
    window_.Clear();
    if (row.service) WritePredownloadAnswer("cdnB");
    WriteGate("cdnA", row.gatePreDlc ? "cdnB" : "");
    ASSERT_TRUE(RunPredownload());
    EXPECT_EQ(fs::exists(VersionFolder() + "/predownload_version_map.txt"), row.finished);
    EXPECT_EQ(window_.Of(core::kMsgPreDlcTab).back(),
              (UiMessage{core::kMsgPreDlcTab, row.finished ? 3u : 0u, 0}));
    EXPECT_FALSE(ctx_.predownloadRequested);
    EXPECT_TRUE(dialogs_.boxes.empty());  // without servers it ends without a word
  }
}

TEST_F(PreDownloadTest, VersionsThatAreNotNewerEndWithTheirReason) {
  MakeReleases(20000);
  WriteGate("cdnA");
  WritePredownloadAnswer("cdnA");  // the installed version again
  ctx_.predownloadRequested = true;
  ctx_.StartPreDownload();
  ASSERT_TRUE(TickUntil([&] { return !dialogs_.boxes.empty(); }));
  const auto& box = dialogs_.boxes[0];
  EXPECT_EQ(box.detail.literal, "STRING_ERROR_DLC_LAST");
  EXPECT_TRUE(box.noButton.empty());
  EXPECT_EQ(box.yesButton.key, "STRING_CONFIRM");
  EXPECT_TRUE(window_.Has(core::kMsgPreDlcTab, 0, 0));
  // The state waits for the box; closing it removes the state.
  for (int i = 0; i < 20; ++i) Tick();
  EXPECT_NE(ctx_.PreDownload(), nullptr);
  EXPECT_EQ(dialogs_.boxes.size(), 1u);
  box.onClose(1);
  loop_.RunUntilIdle();
  EXPECT_EQ(ctx_.PreDownload(), nullptr);
  EXPECT_FALSE(fs::exists(Launcher(std::string("update/predownload/") + kA)));
}

TEST_F(PreDownloadTest, AVersionThatNeedsNothingNewIsCompleteAtOnce) {
  MakeReleases(20000);
  Publish("A", "10080_3_0", "cdnC");  // same files, newer number
  WriteGate("cdnA");
  WritePredownloadAnswer("cdnC");
  size_t before = Requests().size();
  ASSERT_TRUE(RunPredownload());
  EXPECT_EQ(ctx_.predownloadFolders, std::vector<std::string>{"10080_3_0"});
  EXPECT_TRUE(fs::exists(Launcher("update/predownload/10080_3_0/predownload_version_map.txt")));
  EXPECT_TRUE(window_.Has(core::kMsgPreDlcTab, 3, 0));
  EXPECT_FALSE(window_.Has(core::kMsgPreDlcTab, 2, 1));  // no transfer started
  auto requests = Requests();
  for (size_t i = before; i < requests.size(); ++i)
    EXPECT_EQ(requests[i].find("KORV_Data/"), std::string::npos) << requests[i];
}

// The version is read the same way from both layouts a content server may publish.
class PreDownloadLayoutTest : public PreDownloadTest,
                              public ::testing::WithParamInterface<bool> {};

TEST_P(PreDownloadLayoutTest, FinishesAndCountsAsReady) {
  rootLayout_ = GetParam();
  MakeReleases(20000);
  WriteGate("cdnA");
  WritePredownloadAnswer("cdnB");
  ASSERT_TRUE(RunPredownload());
  EXPECT_TRUE(dialogs_.boxes.empty()) << (dialogs_.boxes.empty() ? "" : dialogs_.ContentOf(0));
  EXPECT_TRUE(fs::exists(VersionFolder() + "/predownload_version_map.txt"));
  EXPECT_EQ(ctx_.predownloadVersion, kB);
  EXPECT_EQ(ctx_.CheckPredownloadReady(), 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PreDownloadLayoutTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Root" : "Listed"; });

class SlowPreDownloadTest : public PreDownloadTest {
 protected:
  void SetUp() override {
    nginxLimitRate_ = "400k";
    PreDownloadTest::SetUp();
  }
};

TEST_F(SlowPreDownloadTest, AnUpdateCancelsItKeepsItsRecordsAndResumesFromThem) {
  MakeReleases(3 << 20);
  ctx_.runtime.patchOption = 0;  // whole files, so the partial ones are worth resuming
  WriteGate("cdnA");
  WritePredownloadAnswer("cdnB");
  test::ChildProcess game;
  ASSERT_TRUE(game.Start(VLM_KORV_BIN, {"--announce-ms", "0"}));
  ASSERT_TRUE(game.WaitForOutput("KORV window", 10s));

  ctx_.predownloadRequested = true;
  ctx_.StartPreDownload();
  // Wait until both big files are partly in and their resume records say so.
  const std::string newBin = VersionFolder() + "/KORV_Data/new.bin";
  const std::string otherBin = VersionFolder() + "/KORV_Data/other.bin";
  auto progressed = [&](const std::string& file) {
    std::string record;
    return util::ReadFileToString(file + ".cfg", record) &&
           record.find("\"begin\" : 0,") == std::string::npos;
  };
  ASSERT_TRUE(TickUntil([&] { return progressed(newBin) && progressed(otherBin); }, 60s));
  ASSERT_NE(ctx_.PreDownload(), nullptr);

  // B goes live and the user updates before the pre-download is through.
  WriteGate("cdnB");
  ASSERT_TRUE(RunGameUpdate());
  EXPECT_EQ(ctx_.PreDownload(), nullptr);
  EXPECT_TRUE(game.WaitForOutput("received 2527 0 2", 10s)) << game.output();
  ASSERT_EQ(pipeline::LastOutcome().kind, pipeline::PassOutcome::kDone)
      << pipeline::LastOutcome().errorMessage << " " << pipeline::LastOutcome().errorDetail;
  ExpectGameIs("B");
  // Fetched from where the pre-download stopped, not from the start.
  int resumed = 0;
  for (const auto& r : nginx_->Requests()) {
    if (r.uri.find("/cdnB/KORV_Data/new.bin") == std::string::npos &&
        r.uri.find("/cdnB/KORV_Data/other.bin") == std::string::npos)
      continue;
    if (r.range.rfind("bytes=", 0) == 0 && r.range.rfind("bytes=0-", 0) != 0 &&
        r.range.rfind("bytes=33554432-", 0) != 0)
      ++resumed;
  }
  EXPECT_GE(resumed, 1);
  if (resumed == 0)
    for (const auto& r : nginx_->AccessLog()) ADD_FAILURE() << r;
  game.Kill(SIGTERM);
  EXPECT_EQ(game.Wait(10s).value_or(-1), 0);
}

}  // namespace
}  // namespace vlm::game_test
