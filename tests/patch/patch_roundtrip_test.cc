// Diff then apply, with both appliers, must rebuild the new file byte for byte.

#include <gtest/gtest.h>

#include <functional>

#include "patch/patch_applier.h"
#include "patch/patch_file.h"
#include "patch/patch_writer.h"
#include "patch_test_util.h"

namespace vlm {
namespace {

using test::Bytes;

struct Pair {
  Bytes old_data, new_data;
};

struct RoundTripCase {
  const char* name;
  std::function<Pair()> make;
};

// Something that looks like code: repeated instruction-like records with varying fields,
// so matches are plentiful but not trivial.
Bytes CodeLike(size_t size, uint32_t seed) {
  Bytes out(size);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < size; i += 8) {
    uint32_t op = rng() % 16;
    uint32_t arg = uint32_t(i / 64) + (rng() % 4);
    uint8_t rec[8] = {0x48, uint8_t(0x89 + op), uint8_t(op * 7), 0x05, uint8_t(arg),
                      uint8_t(arg >> 8), uint8_t(arg >> 16), 0x00};
    for (size_t j = 0; j < 8 && i + j < size; ++j) out[i + j] = rec[j];
  }
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Slice(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

Bytes Edited(Bytes b, uint32_t seed, int edits) {
  std::mt19937 rng(seed);
  for (int i = 0; i < edits && !b.empty(); ++i) b[rng() % b.size()] ^= uint8_t(1 + rng() % 255);
  return b;
}

const RoundTripCase kCases[] = {
    {"both_empty", [] { return Pair{{}, {}}; }},
    {"empty_old", [] { return Pair{{}, test::RandomBytes(5000, 1)}; }},
    {"empty_new", [] { return Pair{test::RandomBytes(5000, 2), {}}; }},
    {"one_byte", [] { return Pair{{7}, {9}}; }},
    {"identical", [] {
       Bytes b = CodeLike(300000, 3);
       return Pair{b, b};
     }},
    {"scattered_edits", [] {
       Bytes b = CodeLike(400000, 4);
       return Pair{b, Edited(b, 5, 300)};
     }},
    {"inserted_block", [] {
       Bytes b = CodeLike(300000, 6);
       return Pair{b, Concat({Slice(b, 0, 100000), test::RandomBytes(40000, 7),
                              Slice(b, 100000, b.size())})};
     }},
    {"deleted_block", [] {
       Bytes b = CodeLike(300000, 8);
       return Pair{b, Concat({Slice(b, 0, 120000), Slice(b, 180000, b.size())})};
     }},
    {"moved_blocks", [] {
       Bytes b = CodeLike(300000, 9);
       return Pair{b, Concat({Slice(b, 200000, 300000), Slice(b, 0, 100000),
                              Slice(b, 100000, 200000)})};
     }},
    {"growth", [] {
       Bytes b = test::RandomBytes(50000, 10);
       return Pair{b, Concat({b, Edited(b, 11, 50), b})};
     }},
    {"shrink", [] {
       Bytes b = CodeLike(200000, 12);
       return Pair{b, Edited(Slice(b, 50000, 90000), 13, 20)};
     }},
    {"unrelated", [] { return Pair{test::RandomBytes(70000, 14), test::RandomBytes(60000, 15)}; }},
    {"long_runs", [] {
       // Long runs of one byte value are where a naive match search goes quadratic.
       Bytes zeros(600000, 0), other(500000, 0);
       other[250000] = 1;
       return Pair{zeros, Concat({other, Bytes(3, 0xFF), zeros})};
     }},
    {"repeated_pattern", [] {
       Bytes unit = test::RandomBytes(97, 16), a, b;
       for (int i = 0; i < 5000; ++i) a.insert(a.end(), unit.begin(), unit.end());
       b = Edited(a, 17, 40);
       return Pair{a, b};
     }},
    {"few_mib", [] {
       Bytes b = CodeLike(size_t(3) << 20, 18);
       Bytes n = Edited(b, 19, 3000);
       n = Concat({Slice(n, 0, 1 << 20), test::RandomBytes(300000, 20), Slice(n, (1 << 20) + 200000, n.size())});
       return Pair{b, n};
     }},
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, BothAppliersRebuildTheNewFile) {
  const Pair pair = GetParam().make();
  std::vector<uint8_t> container;
  ASSERT_TRUE(MakePatch(pair.old_data, pair.new_data, container));

  test::TempDir dir;
  const std::string old_file = dir.File("old"), patch = dir.File("p.patch");
  test::WriteBytes(old_file, pair.old_data);
  test::WriteBytes(patch, container);

  // Streaming with the real piece size and with tiny pieces, so pieces split diffs,
  // extras and old-file pages at odd places.
  for (size_t chunk : {kPatchChunkSize, size_t(4093)}) {
    SCOPED_TRACE(chunk);
    PatchApplyOptions options;
    options.chunk_size = chunk;
    int detail = 99;
    const std::string out = dir.File("streamed");
    ASSERT_EQ(ApplyPatchStreaming(old_file, out, patch, detail, options), kPatchOk);
    EXPECT_EQ(detail, 0);
    EXPECT_TRUE(test::ReadBytes(out) == pair.new_data);
  }

  testing::internal::CaptureStdout();
  const std::string out = dir.File("in_memory");
  const int result = ApplyPatchInMemory(old_file, out, patch).code;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(result, 0);
  EXPECT_TRUE(test::ReadBytes(out) == pair.new_data);
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundTrip, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PatchWriter, FindsMovedBlocksInsteadOfStoringThem) {
  // A patch of moved blocks should be far smaller than the data it moves.
  Bytes a = test::RandomBytes(400000, 30);
  Bytes b = Concat({Slice(a, 200000, 400000), Slice(a, 0, 200000)});
  std::vector<uint8_t> container;
  ASSERT_TRUE(MakePatch(a, b, container));
  EXPECT_LT(container.size(), 2000u);
}

TEST(PatchWriter, FindsKnownDataAfterFreshData) {
  // Fresh bytes make the scan stride; the known block after them must still be found
  // from its first byte, not stored.
  Bytes a = test::RandomBytes(300000, 32);
  Bytes fresh = test::RandomBytes(100000, 33);
  Bytes b = Concat({fresh, Slice(a, 100001, 200000)});
  std::vector<uint8_t> container;
  ASSERT_TRUE(MakePatch(a, b, container));
  EXPECT_LT(container.size(), fresh.size() + 1500);
}

TEST(PatchContainer, PiecewiseCompressionIsOneZlibStream) {
  // Larger than one compression piece, compressed on several threads, read back by plain
  // one-shot decompression as any applier does.
  Bytes body = CodeLike(size_t(9) << 20, 31);
  std::vector<uint8_t> container = EncodePatchContainer(body.data(), body.size(), 6, 3);
  ASSERT_GT(container.size(), 8u);
  uLongf len = uLongf(body.size());
  Bytes plain(body.size());
  ASSERT_EQ(uncompress(plain.data(), &len, container.data() + 8, uLong(container.size() - 8)), Z_OK);
  EXPECT_EQ(len, body.size());
  EXPECT_TRUE(plain == body);
  EXPECT_EQ(DecodeLe32(container.data()), body.size());
  EXPECT_EQ(DecodeLe32(container.data() + 4), container.size() - 8);
}

}  // namespace
}  // namespace vlm
