// Planning of segments and the resume record: its byte form and how it is read back.
#include "core/launcher_context.h"
#include "download_test_env.h"
#include "testkit/fault_server.h"
#include "testkit/test_data.h"
#include "util/file_util.h"

namespace vlm::download::test {
namespace {

const std::string kMd5 = "0123456789abcdef0123456789abcdef";

TEST(ResumeRecordFormatTest, ExactBytes) {
  const std::string expected =
      "{\n"
      "\t\"infoList\" : \n"
      "\t[\n"
      "\t\t{\n"
      "\t\t\t\"begin\" : 1048576,\n"
      "\t\t\t\"end\" : 33554431,\n"
      "\t\t\t\"index\" : 0\n"
      "\t\t},\n"
      "\t\t{\n"
      "\t\t\t\"begin\" : 33554432,\n"
      "\t\t\t\"end\" : 33554432,\n"
      "\t\t\t\"index\" : 1\n"
      "\t\t}\n"
      "\t],\n"
      "\t\"md5\" : \"0123456789abcdef0123456789abcdef\"\n"
      "}";
  EXPECT_EQ(DownloadManager::FormatResumeRecord(kMd5, {{0, 1048576, 33554431}, {1, 33554432, 33554432}}),
            expected);
}

class PlanTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    // Nothing is polled here, so no transfer starts; the address only has to exist.
    manager().activeServers = {"http://127.0.0.1:9/"};
    util::MakeDirs(dir_.Path("files"));
  }
  std::string RecordText(const std::string& name) {
    std::string text;
    util::ReadFileToString(Local(name) + ".cfg", text);
    return text;
  }
};

TEST_F(PlanTest, SegmentsOfThirtyTwoMebibytes) {
  struct Case {
    int size;
    std::vector<SegmentEntry> segments;
  };
  const Case cases[] = {
      {1, {{0, 0, 0}}},
      {33554432, {{0, 0, 33554431}}},
      {33554433, {{0, 0, 33554431}, {1, 33554432, 33554432}}},
      {100000000, {{0, 0, 33554431}, {1, 33554432, 67108863}, {2, 67108864, 99999999}}},
      {67108864, {{0, 0, 33554431}, {1, 33554432, 67108863}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string name = "f" + std::to_string(c.size);
    manager().DownloadFile(name, Local(name), kMd5, c.size, &RecordFile, nullptr, 5);
    EXPECT_EQ(manager().QueuedSegments(Local(name)), c.segments);
    EXPECT_TRUE(results().files.empty());
    // Planned, nothing written: record and data file come with the first transfer.
    EXPECT_EQ(manager().plannedCount(), 1u);
    EXPECT_FALSE(util::FileExists(Local(name) + ".cfg"));
    EXPECT_FALSE(util::FileExists(Local(name)));
    manager().Poll();  // starts the transfers (the address refuses them)
    EXPECT_EQ(manager().segmentTable().at(Local(name)), c.segments);
    EXPECT_EQ(RecordText(name), DownloadManager::FormatResumeRecord(kMd5, c.segments));
    EXPECT_TRUE(util::FileExists(Local(name)));
    manager().CancelAll(0);
    // Cancelling keeps the record for the next attempt.
    EXPECT_EQ(RecordText(name), DownloadManager::FormatResumeRecord(kMd5, c.segments));
    results().Clear();
  }
}

// A long map costs no disk and little memory before its transfers start, and a cancel
// leaves nothing behind for files that never started.
TEST_F(PlanTest, FilesThatNeverStartedLeaveNothingBehind) {
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "many/f" + std::to_string(i);
    manager().DownloadFile(name, Local(name), kMd5, 1000, &RecordFile, nullptr, 5);
  }
  EXPECT_EQ(manager().plannedCount(), 2000u);
  EXPECT_TRUE(manager().segmentTable().empty());
  EXPECT_FALSE(util::DirExists(Local("many")));
  manager().CancelAll(0);
  EXPECT_EQ(manager().plannedCount(), 0u);
  EXPECT_FALSE(util::DirExists(Local("many")));
}

TEST_F(PlanTest, WithoutMd5OneSegmentAndNoRecordRead) {
  util::WriteStringToFile(Local("nomd5") + ".cfg", "not json");
  manager().DownloadFile("nomd5", Local("nomd5"), "", 100000000, &RecordFile, nullptr, 5);
  EXPECT_EQ(manager().QueuedSegments(Local("nomd5")),
            (std::vector<SegmentEntry>{{0, 0, 99999999}}));
  EXPECT_EQ(RecordText("nomd5"), "not json");
}

TEST_F(PlanTest, EmptyFileNeedsNoTransfer) {
  manager().DownloadFile("sub/empty", Local("sub/empty"), kMd5, 0, &RecordFile, nullptr, 6);
  ASSERT_EQ(results().files.size(), 1u);
  EXPECT_EQ(results().files[0].code, 0);
  EXPECT_EQ(results().files[0].id, 6);
  EXPECT_EQ(util::FileSize(Local("sub/empty")), 0);

  // Bytes of an earlier pass under that name do not survive: empty means empty.
  util::WriteStringToFile(Local("kept"), "content");
  manager().DownloadFile("kept", Local("kept"), kMd5, 0, &RecordFile, nullptr, 6);
  EXPECT_EQ(util::FileSize(Local("kept")), 0);
  EXPECT_EQ(manager().waitingCount(), 0u);
}

TEST_F(PlanTest, NoServersReportsAtOnce) {
  manager().activeServers.clear();
  manager().DownloadFile("a", Local("a"), kMd5, 10, &RecordFile, nullptr, 5);
  ASSERT_EQ(results().files.size(), 1u);
  EXPECT_EQ(results().files[0].code, -1);
  EXPECT_EQ(results().files[0].message, "DownloadFile URL is empty");
}

TEST_F(PlanTest, CompleteFileOnDiskCountsAsDownloaded) {
  const std::string content = testkit::RandomBytes(50000, 3);
  util::WriteStringToFile(Local("done.bin"), content);
  manager().DownloadFile("done.bin", Local("done.bin"), testkit::Md5Hex(content), 50000,
                         &RecordFile, nullptr, 5);
  ASSERT_EQ(results().files.size(), 1u);
  EXPECT_EQ(results().files[0].code, 0);
  EXPECT_EQ(manager().downloadedBytes, 50000);
  EXPECT_EQ(manager().waitingCount(), 0u);
  EXPECT_EQ(core::LauncherContext::Instance().downloadRecord.downloadSize, 50000u);
}

TEST_F(PlanTest, ResumeRecordDecidesWhatIsFetchedAgain) {
  struct Case {
    const char* name;
    std::string record;
    bool dataKept;
    bool recordKept;
    std::vector<SegmentEntry> planned;
    int64_t countedOnDisk;
  };
  const int size = 100000000;
  const std::vector<SegmentEntry> fresh = {
      {0, 0, 33554431}, {1, 33554432, 67108863}, {2, 67108864, 99999999}};
  const Case cases[] = {
      {"pending segments resume",
       DownloadManager::FormatResumeRecord(kMd5, {{1, 40000000, 67108863}, {2, 67108864, 99999999}}),
       true, true, {{1, 40000000, 67108863}, {2, 67108864, 99999999}},
       size - (67108863 - 40000000 + 1) - (99999999 - 67108864 + 1)},
      {"another version",
       DownloadManager::FormatResumeRecord("ffffffffffffffffffffffffffffffff", {{0, 5, 99}}),
       false, false, fresh, 0},
      // Nothing pending, but the data is not the expected file: fetched again. A fresh
      // plan writes nothing until its transfer starts; what is there stays until then.
      {"nothing pending",
       DownloadManager::FormatResumeRecord(kMd5, {{0, 33554432, 33554431}}), true, true, fresh, 0},
      {"not a list",
       R"({"md5":")" + kMd5 + R"(","infoList":{}})", false, false, fresh, 0},
      // Unreadable: planned afresh, the data stays until the transfer starts.
      {"not json", "{\"md5\":", true, true, fresh, 0},
      {"wrong member types",
       R"({"md5":")" + kMd5 + R"(","infoList":[{"index":"x","begin":"7","end":99999999}]})",
       true, true, {{0, 0, 99999999}}, 0},
      // A record must not reach outside the file.
      {"outside the file",
       DownloadManager::FormatResumeRecord(kMd5, {{0, 5, 200000000}}), false, false, fresh, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    manager().CancelAll(0);
    util::WriteStringToFile(Local("game.bin"), "partial data");
    util::WriteStringToFile(Local("game.bin") + ".cfg", c.record);
    manager().DownloadFile("game.bin", Local("game.bin"), kMd5, size, &RecordFile, nullptr, 5);
    EXPECT_EQ(util::FileExists(Local("game.bin")), c.dataKept);
    EXPECT_EQ(util::FileExists(Local("game.bin") + ".cfg"), c.recordKept);
    EXPECT_EQ(manager().QueuedSegments(Local("game.bin")), c.planned);
    EXPECT_EQ(manager().downloadedBytes, c.countedOnDisk);
  }
  EXPECT_TRUE(results().files.empty());
}

// Past 4 GiB: segments, records and the count of bytes on disk keep 64-bit offsets, and a
// record written with small offsets (as every record so far) reads the same.
TEST_F(PlanTest, OffsetsBeyondFourGiBPlanResumeAndCount) {
  const int64_t size = (int64_t(5) << 30) + 12345;
  const std::vector<SegmentEntry> plan = DownloadManager::PlanSegments(size);
  ASSERT_EQ(plan.size(), 161u);
  EXPECT_EQ(plan[128], (SegmentEntry{128, int64_t(4) << 30, (int64_t(4) << 30) + kSegmentSize - 1}));
  EXPECT_EQ(plan.back(), (SegmentEntry{160, int64_t(5) << 30, size - 1}));

  const std::vector<SegmentEntry> pending = {{130, 4380000000, 4395630591}, {160, 5368709120, size - 1}};
  const std::string record = DownloadManager::FormatResumeRecord(kMd5, pending);
  EXPECT_NE(record.find("\"begin\" : 4380000000"), std::string::npos) << record;
  util::WriteStringToFile(Local("big.bin"), "partial data");
  util::WriteStringToFile(Local("big.bin") + ".cfg", record);
  manager().DownloadFile("big.bin", Local("big.bin"), kMd5, size, &RecordFile, nullptr, 5);
  EXPECT_EQ(manager().QueuedSegments(Local("big.bin")), pending);
  EXPECT_EQ(manager().downloadedBytes, size - (4395630591 - 4380000000 + 1) - 12345);
  manager().CancelAll(0);

  // The form every earlier record has: 32-bit numbers in the same members.
  util::WriteStringToFile(Local("old.bin"), "partial data");
  util::WriteStringToFile(Local("old.bin") + ".cfg",
                          R"({"infoList":[{"begin":1048576,"end":33554431,"index":0}],"md5":")" + kMd5 + R"("})");
  manager().DownloadFile("old.bin", Local("old.bin"), kMd5, 33554432, &RecordFile, nullptr, 5);
  EXPECT_EQ(manager().QueuedSegments(Local("old.bin")), (std::vector<SegmentEntry>{{0, 1048576, 33554431}}));
  EXPECT_TRUE(results().files.empty());
}

// The process ended after the last byte but before the check: the file is whole.
TEST_F(PlanTest, WholeFileWithSpentRecordIsNotFetchedAgain) {
  const std::string content = testkit::RandomBytes(70000, 8);
  const std::string md5 = testkit::Md5Hex(content);
  util::WriteStringToFile(Local("whole.bin"), content);
  manager().WriteResumeRecord(Local("whole.bin"), md5, {{0, 70000, 69999}});
  manager().DownloadFile("whole.bin", Local("whole.bin"), md5, 70000, &RecordFile, nullptr, 5);
  ASSERT_EQ(results().files.size(), 1u);
  EXPECT_EQ(results().files[0].code, 0);
  EXPECT_EQ(manager().waitingCount(), 0u);
  EXPECT_FALSE(util::FileExists(Local("whole.bin") + ".cfg"));
  EXPECT_EQ(testkit::Md5HexOfFile(Local("whole.bin")), md5);
}

TEST_F(PlanTest, RecordMatchesOnlyItsOwnVersion) {
  util::WriteStringToFile(Local("m.bin") + ".cfg", DownloadManager::FormatResumeRecord(kMd5, {{0, 1, 2}}));
  util::WriteStringToFile(Local("n.bin") + ".cfg", "[1,2]");
  util::WriteStringToFile(Local("o.bin") + ".cfg", R"({"md5":5})");
  EXPECT_TRUE(manager().ResumeRecordMatches(Local("m.bin"), kMd5));
  EXPECT_FALSE(manager().ResumeRecordMatches(Local("m.bin"), "other"));
  EXPECT_FALSE(manager().ResumeRecordMatches(Local("n.bin"), kMd5));
  EXPECT_FALSE(manager().ResumeRecordMatches(Local("o.bin"), kMd5));
  EXPECT_FALSE(manager().ResumeRecordMatches(Local("missing.bin"), kMd5));
}

}  // namespace
}  // namespace vlm::download::test
