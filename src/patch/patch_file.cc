#include "patch/patch_file.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <thread>

#include "patch/patch_format.h"
#include "patch/patch_io.h"

namespace vlm {
namespace {

// Deflate cannot expand data by more than about 1032 to 1 (a 258-byte match per two
// bits), so a body declared larger than this could never be produced by the stream:
// such a container is refused before anything is allocated for it.
constexpr uint64_t kMaxInflateRatio = 1040;
constexpr uint64_t kInflateSlack = 1000;

// One-shot inflate into `out` of `capacity` bytes; returns zlib's code and the length.
int Inflate(const uint8_t* data, size_t size, PatchBody& out, size_t capacity,
            size_t& produced) {
  try {
    out.resize(capacity);
  } catch (const std::bad_alloc&) {
    return Z_MEM_ERROR;
  }
  uLongf dest_len = capacity;
  uLong source_len = size;
  int rc = uncompress2(out.data(), &dest_len, data, &source_len);
  produced = dest_len;
  return rc;
}

}  // namespace

PatchReadStatus DecodePatchContainer(const uint8_t* data, size_t size,
                                     PatchBody& body) {
  body.clear();
  if (size < kPatchContainerPrefix) return PatchReadStatus::kTruncated;
  uint32_t body_size = DecodeLe32(data);
  uint32_t compressed_size = DecodeLe32(data + 4);
  if (compressed_size > size - kPatchContainerPrefix) return PatchReadStatus::kTruncated;
  if (body_size > kMaxPatchBodySize ||
      body_size > uint64_t(compressed_size) * kMaxInflateRatio + kInflateSlack) {
    return PatchReadStatus::kCorrupt;
  }
  const uint8_t* stream = data + kPatchContainerPrefix;
  size_t produced = 0;
  int rc = Inflate(stream, compressed_size, body, size_t(body_size) + kInflateSlack, produced);
  if (rc == Z_BUF_ERROR) {
    // The declared size was too small for the stream: one more try with twice the room.
    rc = Inflate(stream, compressed_size, body, size_t(body_size) * 2, produced);
  }
  if (rc == Z_MEM_ERROR) {
    body.clear();
    return PatchReadStatus::kNoMemory;
  }
  if (rc != Z_OK || produced < body_size) {
    body.clear();
    return PatchReadStatus::kCorrupt;
  }
  body.resize(body_size);
  return PatchReadStatus::kOk;
}

PatchReadStatus ReadPatchFile(const std::string& patch_file, PatchBody& body,
                              int* os_error) {
  body.clear();
  patch_io::File f = patch_io::Open(patch_file, "rb", os_error);
  if (!f) return PatchReadStatus::kOpenFailed;
  int64_t file_size = patch_io::Size(f.get());
  uint8_t prefix[kPatchContainerPrefix];
  if (file_size < 0 || !patch_io::ReadExactly(f.get(), prefix, sizeof prefix)) {
    return PatchReadStatus::kTruncated;
  }
  uint32_t compressed_size = DecodeLe32(prefix + 4);
  // Never allocate for more data than the file holds.
  if (int64_t(compressed_size) > file_size - int64_t(kPatchContainerPrefix)) {
    return PatchReadStatus::kTruncated;
  }
  PatchBody container;
  try {
    container.resize(kPatchContainerPrefix + compressed_size);
  } catch (const std::bad_alloc&) {
    return PatchReadStatus::kNoMemory;
  }
  std::copy(prefix, prefix + sizeof prefix, container.begin());
  if (!patch_io::ReadExactly(f.get(), container.data() + kPatchContainerPrefix, compressed_size)) {
    return PatchReadStatus::kTruncated;
  }
  f.reset();
  return DecodePatchContainer(container.data(), container.size(), body);
}

namespace {

constexpr size_t kPieceSize = size_t(4) << 20;
constexpr size_t kWindow = 32768;
constexpr int kDeepChain = 8192;

struct Piece {
  const uint8_t* data;
  size_t size;
  uint64_t offset;  // in the whole body
};

// Copies the body bytes [from, to) out of the segments (for a piece's priming window).
void CopyRange(std::span<const std::span<const uint8_t>> segments, uint64_t from, uint64_t to,
               std::vector<uint8_t>& out) {
  out.clear();
  uint64_t at = 0;
  for (const auto& seg : segments) {
    const uint64_t begin = std::max(from, at), end = std::min(to, at + seg.size());
    if (begin < end) out.insert(out.end(), seg.data() + (begin - at), seg.data() + (end - at));
    at += seg.size();
  }
}

// Raw deflate of one piece, primed with the 32 KiB before it so the cut costs almost
// nothing; every piece but the last ends byte-aligned with a sync flush.
bool DeflatePiece(const Piece& piece, const std::vector<uint8_t>& window, bool last, int level,
                  std::vector<uint8_t>& out) {
  z_stream s{};
  if (deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // Diff blocks are long zero runs between sparse changes: every run start hashes alike,
  // so zlib's level-9 chain limit cuts the search before it reaches the earlier copy of a
  // change with its run, and its early-out at 32 bytes settles for the plain run. Deeper
  // searches take 7-10% off such blocks for about a second per 64 MiB.
  if (level == 9 && deflateTune(&s, 258, 258, 258, kDeepChain) != Z_OK) {
    deflateEnd(&s);
    return false;
  }
  if (!window.empty()) deflateSetDictionary(&s, window.data(), uInt(window.size()));
  out.resize(deflateBound(&s, uLong(piece.size)) + 64);
  s.next_in = const_cast<Bytef*>(piece.data);
  s.avail_in = uInt(piece.size);
  s.next_out = out.data();
  s.avail_out = uInt(out.size());
  int rc;
  while (true) {
    rc = deflate(&s, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (rc == Z_STREAM_ERROR) break;
    const bool done = last ? rc == Z_STREAM_END : (s.avail_in == 0 && s.avail_out > 0);
    if (done) break;
    const size_t used = out.size() - s.avail_out;
    out.resize(out.size() * 2);
    s.next_out = out.data() + used;
    s.avail_out = uInt(out.size() - used);
  }
  out.resize(out.size() - s.avail_out);
  deflateEnd(&s);
  return rc != Z_STREAM_ERROR;
}

}  // namespace

std::vector<uint8_t> EncodePatchContainer(std::span<const std::span<const uint8_t>> segments,
                                          int level, int threads) {
  level = std::clamp(level, 1, 9);
  std::vector<Piece> pieces;
  uint64_t size = 0;
  for (const auto& seg : segments) {
    for (size_t at = 0; at < seg.size(); at += kPieceSize) {
      pieces.push_back({seg.data() + at, std::min(kPieceSize, seg.size() - at), size + at});
    }
    size += seg.size();
  }
  if (size > kMaxPatchBodySize) return {};
  if (pieces.empty()) pieces.push_back({nullptr, 0, 0});

  std::vector<std::vector<uint8_t>> out(pieces.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    std::vector<uint8_t> window;
    for (size_t i = next++; i < pieces.size(); i = next++) {
      const Piece& piece = pieces[i];
      CopyRange(segments, piece.offset - std::min<uint64_t>(piece.offset, kWindow), piece.offset,
                window);
      if (!DeflatePiece(piece, window, i + 1 == pieces.size(), level, out[i])) failed = true;
    }
  };
  if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
  threads = int(std::min<size_t>(size_t(threads), pieces.size()));
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  if (failed) return {};

  size_t total = 2 + 4;
  for (const auto& piece : out) total += piece.size();
  std::vector<uint8_t> container(kPatchContainerPrefix);
  container.reserve(kPatchContainerPrefix + total);
  EncodeLe32(uint32_t(size), container.data());
  EncodeLe32(uint32_t(total), container.data() + 4);
  // zlib header: deflate with a 32 KiB window, level hint as zlib itself would write it.
  static constexpr uint8_t kFlags[4] = {0x01, 0x5E, 0x9C, 0xDA};
  const int hint = level == 1 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  container.push_back(0x78);
  container.push_back(kFlags[hint]);
  for (const auto& piece : out) container.insert(container.end(), piece.begin(), piece.end());
  uLong adler = adler32_z(0, nullptr, 0);
  for (const auto& seg : segments) {
    // (A null buffer would make adler32 return its initial value.)
    if (!seg.empty()) adler = adler32_z(adler, seg.data(), seg.size());
  }
  for (int shift = 24; shift >= 0; shift -= 8) container.push_back(uint8_t(adler >> shift));
  return container;
}

}  // namespace vlm
