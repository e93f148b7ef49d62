// Every result, detail and message of the two appliers, from hand-made patches.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "patch/patch_applier.h"
#include "patch/patch_file.h"
#include "patch_test_util.h"

namespace vlm {
namespace {

using test::BodyBuilder;
using test::Bytes;
using test::Container;

const Bytes kOld = {10, 20, 30, 40, 50, 60, 70, 80};

// A valid body: 4 bytes from old+diff, 2 extra bytes, then 2 more old+diff bytes.
BodyBuilder Valid() {
  BodyBuilder b;
  b.triples = {{4, 2, 0}, {2, 0, 0}};
  b.diff = {1, 1, 1, 1, 0, 0};
  b.extra = {0xAA, 0xBB};
  return b;
}

class Applier : public ::testing::Test {
 protected:
  void SetUp() override { test::WriteBytes(old_file_, kOld); }

  // Writes `container` as the patch and runs the streaming applier.
  int Stream(const Bytes& container, int& detail, const PatchApplyOptions& options = {}) {
    test::WriteBytes(patch_, container);
    return ApplyPatchStreaming(old_file_, new_file_, patch_, detail, options);
  }

  // Runs the in-memory applier and returns its report; nothing goes to standard output.
  std::string InMemory(const Bytes& container, int& result) {
    test::WriteBytes(patch_, container);
    testing::internal::CaptureStdout();
    InMemoryPatchResult applied = ApplyPatchInMemory(old_file_, new_file_, patch_);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    result = applied.code;
    return applied.report;
  }

  test::TempDir dir_;
  std::string old_file_ = dir_.File("old.bin");
  std::string new_file_ = dir_.File("new.bin");
  std::string patch_ = dir_.File("new.bin.patch");
};

TEST_F(Applier, ValidPatchAppliesWithBoth) {
  const Bytes expected = {11, 21, 31, 41, 0xAA, 0xBB, 50, 60};
  int detail = 5;
  ASSERT_EQ(Stream(Container(Valid().Build()), detail), kPatchOk);
  EXPECT_EQ(detail, 0);
  EXPECT_EQ(test::ReadBytes(new_file_), expected);
  int result = 1;
  EXPECT_EQ(InMemory(Container(Valid().Build()), result), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(test::ReadBytes(new_file_), expected);
}

// A bad body: what each applier reports.
struct BadBodyCase {
  const char* name;
  std::function<BodyBuilder()> make;
  int result;      // streaming
  int detail;      // streaming
  const char* printed;  // in memory ("{p}" stands for the patch path)
};

BodyBuilder With(std::function<void(BodyBuilder&)> change) {
  BodyBuilder b = Valid();
  change(b);
  return b;
}

const BadBodyCase kBadBodies[] = {
    {"control_beyond_body", [] { return With([](BodyBuilder& b) { b.control_length = 1000; }); },
     kPatchControlBeyondBody, 0, "fseeko(patchfile, 1032)bapatch failed:"},
    {"diff_beyond_body", [] { return With([](BodyBuilder& b) { b.diff_length = 500; }); },
     kPatchDiffBeyondBody, 0, "fseeko(patchfile, 580)bapatch failed:"},
    // Triples are read up to the end of the body; 8 bytes are left after the second.
    {"control_runs_out", [] { return With([](BodyBuilder& b) { b.new_size = 10; }); },
     kPatchApplyFailed, kPatchDetailTruncatedControl, "Corrupt patch\nbapatch failed:"},
    {"negative_x", [] { return With([](BodyBuilder& b) { b.triples[0].x = -4; b.new_size = 8; }); },
     kPatchApplyFailed, kPatchDetailBadLengths, "Corrupt patch\nbapatch failed:"},
    {"negative_y", [] { return With([](BodyBuilder& b) { b.triples[0].y = -2; b.new_size = 8; }); },
     kPatchApplyFailed, kPatchDetailBadLengths, "Corrupt patch\nbapatch failed:"},
    {"x_beyond_new_size", [] { return With([](BodyBuilder& b) { b.new_size = 3; }); },
     kPatchApplyFailed, kPatchDetailBadLengths, "Corrupt patch\nbapatch failed:"},
    {"diff_runs_out", [] {
       return With([](BodyBuilder& b) {
         b.triples = {{4, 0, 0}, {0, 4, 0}};
         b.diff = {1, 1, 1};
         b.extra = {1, 2, 3, 4, 5};
       });
     },
     kPatchApplyFailed, kPatchDetailDiffStepFailed, "Corrupt patch\nbapatch failed:"},
    {"extra_beyond_new_size", [] { return With([](BodyBuilder& b) { b.new_size = 5; }); },
     kPatchApplyFailed, kPatchDetailExtraBeyondNewSize, "Corrupt patch\nbapatch failed:"},
    {"extra_runs_out", [] { return With([](BodyBuilder& b) { b.extra = {0xAA}; b.diff.push_back(0); }); },
     kPatchApplyFailed, kPatchDetailExtraStepFailed, "Corrupt patch\nbapatch failed:"},
    // A size no block could fill: refused as corrupt, never allocated.
    {"new_size_beyond_all_data", [] { return With([](BodyBuilder& b) { b.new_size = 0x7FFFFFFF; }); },
     kPatchApplyFailed, kPatchDetailTruncatedControl, "Corrupt patch\nbapatch failed:"},
};

class BadBody : public Applier, public ::testing::WithParamInterface<BadBodyCase> {};

TEST_P(BadBody, IsReportedByBothAppliers) {
  const BadBodyCase& c = GetParam();
  const Bytes container = Container(c.make().Build());
  int detail = 77;
  EXPECT_EQ(Stream(container, detail), c.result);
  EXPECT_EQ(detail, c.detail);
  int result = 0;
  EXPECT_EQ(InMemory(container, result), c.printed);
  EXPECT_EQ(result, -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadBody, ::testing::ValuesIn(kBadBodies),
                         [](const auto& info) { return std::string(info.param.name); });

// Header faults are caught before the old file is opened or the new file created.
struct BadHeaderCase {
  const char* name;
  std::function<Bytes()> make;
  const char* printed;  // in memory; "{p}" stands for the patch path
};

Bytes Patched(std::function<void(BodyBuilder&)> change) { return With(change).Build(); }

const BadHeaderCase kBadHeaders[] = {
    {"body_of_31_bytes", [] { Bytes b = Valid().Build(); b.resize(31); return b; }, "fread({p})"},
    {"bad_magic", [] { return Patched([](BodyBuilder& b) { b.magic = "BSDIFF40"; }); },
     "Corrupt patch\n"},
    {"negative_new_size", [] {
       Bytes b = Valid().Build();
       b[24 + 7] |= 0x80;
       return b;
     }, "Corrupt patch\n"},
    {"negative_control", [] {
       Bytes b = Valid().Build();
       b[8 + 7] |= 0x80;
       return b;
     }, "Corrupt patch\n"},
    {"negative_diff", [] {
       Bytes b = Valid().Build();
       b[16 + 7] |= 0x80;
       return b;
     }, "Corrupt patch\n"},
    // Only bytes 0-3 carry the magnitude, read as a signed 32-bit value.
    {"magnitude_past_int32", [] {
       Bytes b = Valid().Build();
       b[24 + 3] = 0x80;
       return b;
     }, "Corrupt patch\n"},
};

class BadHeader : public Applier, public ::testing::WithParamInterface<BadHeaderCase> {};

TEST_P(BadHeader, IsRefusedBeforeAnyFileIsTouched) {
  const BadHeaderCase& c = GetParam();
  std::filesystem::remove(old_file_);  // the header check comes before the old file
  int detail = 77;
  EXPECT_EQ(Stream(Container(c.make()), detail), kPatchBadHeader);
  EXPECT_EQ(detail, 0);
  EXPECT_FALSE(std::filesystem::exists(new_file_));
  int result = 0;
  std::string expected = c.printed;
  if (auto at = expected.find("{p}"); at != std::string::npos) expected.replace(at, 3, patch_);
  EXPECT_EQ(InMemory(Container(c.make()), result), expected);
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(std::filesystem::exists(new_file_));
}

INSTANTIATE_TEST_SUITE_P(Cases, BadHeader, ::testing::ValuesIn(kBadHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

// Containers that cannot be read: -1 from the streaming applier, silence and -1 from the
// in-memory one.
struct BadContainerCase {
  const char* name;
  std::function<Bytes()> make;
};

const BadContainerCase kBadContainers[] = {
    {"empty_file", [] { return Bytes{}; }},
    {"five_bytes", [] { return Bytes{1, 2, 3, 4, 5}; }},
    {"compressed_size_past_the_end", [] {
       Bytes c = Container(Valid().Build());
       c.pop_back();
       return c;
     }},
    {"not_zlib", [] {
       Bytes c = Container(Valid().Build());
       for (size_t i = 8; i < c.size(); ++i) c[i] ^= 0x55;
       return c;
     }},
    {"zlib_cut_short", [] {
       Bytes c = Container(Valid().Build());
       c.resize(c.size() - 10);
       EncodeLe32(uint32_t(c.size() - 8), &c[4]);
       return c;
     }},
    {"body_shorter_than_declared", [] { return Container(Valid().Build(), 200); }},
    // More than twice the declared size does not fit even the second buffer.
    {"body_over_twice_declared", [] {
       BodyBuilder b = Valid();
       b.extra.resize(3000, 0xAB);
       b.triples[0].y = 3000;
       return Container(b.Build(), 1000);
     }},
    // Declared far beyond what deflate can expand the data to: refused unallocated.
    {"declared_beyond_inflate_ratio", [] { return Container(Valid().Build(), 0x7FFFFFFF); }},
    {"declared_past_2_gib", [] { return Container(Valid().Build(), 0x80000001); }},
};

class BadContainer : public Applier, public ::testing::WithParamInterface<BadContainerCase> {};

TEST_P(BadContainer, IsUnreadable) {
  int detail = 77;
  EXPECT_EQ(Stream(GetParam().make(), detail), kPatchUnreadable);
  EXPECT_EQ(detail, 0);
  EXPECT_FALSE(std::filesystem::exists(new_file_));
  int result = 0;
  EXPECT_EQ(InMemory(GetParam().make(), result), "");
  EXPECT_EQ(result, -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadContainer, ::testing::ValuesIn(kBadContainers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Applier, MissingPatchReportsTheSystemError) {
  int detail = 0;
  EXPECT_EQ(ApplyPatchStreaming(old_file_, new_file_, dir_.File("none.patch"), detail),
            kPatchUnreadable);
  EXPECT_EQ(detail, ENOENT);
  testing::internal::CaptureStdout();
  EXPECT_EQ(ApplyPatchInMemory(old_file_, new_file_, dir_.File("none.patch")).code, -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(Applier, BodyUpToTwiceTheDeclaredSizeIsAcceptedOnTheSecondTry) {
  // The body decompresses to 2,588 bytes but declares 1,500: past the first buffer
  // (declared + 1000), inside the second (twice declared). The declared size is taken.
  const Bytes body = Valid().Build();
  Bytes longer = body;
  longer.resize(body.size() + 2500, 0xEE);
  const Bytes container = Container(longer, 1500);
  ASSERT_GT(longer.size(), 1500u + 1000u);
  ASSERT_LE(longer.size(), 2u * 1500u);
  PatchBody read;
  ASSERT_EQ(DecodePatchContainer(container.data(), container.size(), read), PatchReadStatus::kOk);
  EXPECT_EQ(read.size(), 1500u);
  int detail = 0;
  EXPECT_EQ(Stream(container, detail), kPatchOk);
  EXPECT_EQ(test::ReadBytes(new_file_), (Bytes{11, 21, 31, 41, 0xAA, 0xBB, 50, 60}));
}

TEST_F(Applier, MissingOldFile) {
  std::filesystem::remove(old_file_);
  int detail = 0;
  EXPECT_EQ(Stream(Container(Valid().Build()), detail), kPatchOldFileFailed);
  EXPECT_FALSE(std::filesystem::exists(new_file_));
  int result = 0;
  EXPECT_EQ(InMemory(Container(Valid().Build()), result), "old file: " + old_file_);
  EXPECT_EQ(result, -1);
}

TEST_F(Applier, NewFileCannotBeCreated) {
  new_file_ = dir_.File("missing/folder/new.bin");
  int detail = 0;
  EXPECT_EQ(Stream(Container(Valid().Build()), detail), kPatchNewFileFailed);
  int result = 0;
  EXPECT_EQ(InMemory(Container(Valid().Build()), result),
            "failed to write new file: " + new_file_);
  EXPECT_EQ(result, -1);
}

TEST_F(Applier, WriteFailureIsNotSuccess) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
  new_file_ = "/dev/full";
  int detail = 0;
  EXPECT_EQ(Stream(Container(Valid().Build()), detail), kPatchApplyFailed);
  EXPECT_EQ(detail, kPatchDetailDiffStepFailed);
  int result = 0;
  EXPECT_EQ(InMemory(Container(Valid().Build()), result), "failed to write to new file: /dev/full");
  EXPECT_EQ(result, -1);
}

TEST_F(Applier, NoWorkBufferIsReported) {
  PatchApplyOptions options;
  options.chunk_size = size_t(1) << 50;  // no machine hands out a petabyte
  int detail = 0;
  EXPECT_EQ(Stream(Container(Valid().Build()), detail, options), kPatchNoWorkBuffer);
}

TEST_F(Applier, NewSizeZeroMakesAnEmptyFile) {
  BodyBuilder b;
  test::WriteBytes(new_file_, {1, 2, 3});  // truncated, not kept
  int detail = 0;
  EXPECT_EQ(Stream(Container(b.Build()), detail), kPatchOk);
  EXPECT_TRUE(std::filesystem::exists(new_file_));
  EXPECT_EQ(std::filesystem::file_size(new_file_), 0u);
  test::WriteBytes(new_file_, {1, 2, 3});
  int result = 1;
  EXPECT_EQ(InMemory(Container(b.Build()), result), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::filesystem::file_size(new_file_), 0u);
}

TEST_F(Applier, OldBytesOutsideTheOldFileCountAsZero) {
  // z moves the old position before the start, then past the end of the 8-byte old file.
  BodyBuilder b;
  b.triples = {{2, 0, -5}, {4, 0, 20}, {3, 0, 0}};
  b.diff = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  // old positions: 0,1 | -3,-2,-1,0 | 21,22,23
  const Bytes expected = {11, 21, 1, 1, 1, 11, 1, 1, 1};
  int detail = 0;
  ASSERT_EQ(Stream(Container(b.Build()), detail), kPatchOk);
  EXPECT_EQ(test::ReadBytes(new_file_), expected);
  int result = 1;
  EXPECT_EQ(InMemory(Container(b.Build()), result), "");
  EXPECT_EQ(test::ReadBytes(new_file_), expected);
}

TEST_F(Applier, ControlLengthOnlyLocatesTheDiffBlock) {
  // The control length says 0, so the diff block (empty) and the extra block start at 32:
  // the extra block is the triple itself followed by the trailing bytes.
  BodyBuilder b;
  b.triples = {{0, 26, 0}};
  b.extra = {0x42, 0x43};
  b.control_length = 0;
  const Bytes body = b.Build();
  const Bytes expected(body.begin() + 32, body.end());
  int detail = 0;
  ASSERT_EQ(Stream(Container(body), detail), kPatchOk);
  EXPECT_EQ(test::ReadBytes(new_file_), expected);
  int result = 1;
  EXPECT_EQ(InMemory(Container(body), result), "");
  EXPECT_EQ(test::ReadBytes(new_file_), expected);
}

// Pieces: progress after every piece; the abort flag is seen after full pieces (failing
// the running step) and after every triple.
class Pieces : public Applier {
 protected:
  // 2.5 pieces of diff, then 1.5 pieces of extra, with a piece of 1000 bytes.
  Bytes TwoSteps() {
    BodyBuilder b;
    b.triples = {{2500, 1500, 0}};
    b.diff.assign(2500, 3);
    b.extra.assign(1500, 9);
    return Container(b.Build());
  }
  PatchApplyOptions Options() {
    PatchApplyOptions o;
    o.chunk_size = 1000;
    o.abort_requested = &abort_;
    o.progress = [this](int64_t written, int64_t total) {
      progress_.push_back(written);
      total_ = total;
      if (written == abort_at_) abort_ = true;
    };
    return o;
  }
  std::atomic<bool> abort_{false};
  int64_t abort_at_ = -1;
  std::vector<int64_t> progress_;
  int64_t total_ = 0;
};

TEST_F(Pieces, ProgressAfterEveryPiece) {
  int detail = 0;
  ASSERT_EQ(Stream(TwoSteps(), detail, Options()), kPatchOk);
  EXPECT_EQ(progress_, (std::vector<int64_t>{1000, 2000, 2500, 3500, 4000}));
  EXPECT_EQ(total_, 4000);
  Bytes expected(4000, 9);
  for (size_t i = 0; i < 2500; ++i) expected[i] = uint8_t(3 + (i < kOld.size() ? kOld[i] : 0));
  EXPECT_EQ(test::ReadBytes(new_file_), expected);
}

TEST_F(Pieces, AbortBetweenDiffPieces) {
  abort_at_ = 1000;
  int detail = 0;
  EXPECT_EQ(Stream(TwoSteps(), detail, Options()), kPatchApplyFailed);
  EXPECT_EQ(detail, kPatchDetailDiffStepFailed);
  EXPECT_EQ(progress_, (std::vector<int64_t>{1000}));
}

TEST_F(Pieces, AbortBetweenExtraPieces) {
  abort_at_ = 3500;
  int detail = 0;
  EXPECT_EQ(Stream(TwoSteps(), detail, Options()), kPatchApplyFailed);
  EXPECT_EQ(detail, kPatchDetailExtraStepFailed);
}

TEST_F(Pieces, AbortAfterShortPiecesStopsAtTheEndOfTheTriple) {
  // The last, partial pieces do not check the flag; the end of the triple does.
  abort_at_ = 2500;
  int detail = 0;
  EXPECT_EQ(Stream(TwoSteps(), detail, Options()), kPatchApplyFailed);
  EXPECT_EQ(detail, kPatchDetailExtraStepFailed);
  abort_at_ = 4000;
  progress_.clear();
  abort_ = false;
  BodyBuilder b;
  b.triples = {{2500, 1500, 0}, {1, 0, 0}};
  b.diff.assign(2501, 3);
  b.extra.assign(1500, 9);
  EXPECT_EQ(Stream(Container(b.Build()), detail, Options()), kPatchApplyFailed);
  EXPECT_EQ(detail, kPatchDetailAborted);
}

TEST_F(Pieces, AbortSetBeforeTheStart) {
  abort_ = true;
  BodyBuilder b = Valid();
  int detail = 0;
  PatchApplyOptions o;
  o.abort_requested = &abort_;
  EXPECT_EQ(Stream(Container(b.Build()), detail, o), kPatchApplyFailed);
  EXPECT_EQ(detail, kPatchDetailAborted);
  // The in-memory applier does not look at the flag.
  int result = 1;
  EXPECT_EQ(InMemory(Container(b.Build()), result), "");
  EXPECT_EQ(result, 0);
}

TEST_F(Pieces, RealPieceSize) {
  // One diff of a piece and a bit at the real size: two writes, the flag checked once.
  BodyBuilder b;
  b.triples = {{int64_t(kPatchChunkSize) + 10, 0, 0}};
  b.diff.assign(kPatchChunkSize + 10, 0);
  const Bytes container = Container(b.Build(), -1, 1);
  PatchApplyOptions o;
  std::vector<int64_t> seen;
  o.progress = [&](int64_t written, int64_t) { seen.push_back(written); };
  int detail = 0;
  ASSERT_EQ(Stream(container, detail, o), kPatchOk);
  EXPECT_EQ(seen, (std::vector<int64_t>{int64_t(kPatchChunkSize), int64_t(kPatchChunkSize) + 10}));
  EXPECT_EQ(std::filesystem::file_size(new_file_), kPatchChunkSize + 10);
}

}  // namespace
}  // namespace vlm
