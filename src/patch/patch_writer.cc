#include "patch/patch_writer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "patch/match_finder.h"
#include "patch/patch_file.h"
#include "patch/patch_format.h"

namespace vlm {
namespace {

// Inside a long match the match one byte on is known without a search: the same old
// suffix advanced by one. Searching anyway at every byte is what makes plain bsdiff
// quadratic on repetitive data, so below this length we search again.
constexpr int64_t kDerivedMatchMinimum = 32;
constexpr int64_t kProgressStep = int64_t(4) << 20;
// In data the old file does not contain (fresh assets, compressed or encrypted parts)
// almost every search finds nothing worth a triple. After this many short finds in a row
// the scan searches only every kSparseStride-th byte: a real match starting in between is
// still found a few bytes later, and the backward extension takes back the bytes skipped.
constexpr int64_t kShortMatch = 12;
constexpr int kShortRunBeforeStriding = 16;
constexpr int64_t kSparseStride = 4;

struct Triple {
  int64_t x, y, z;
};

class DiffBuilder {
 public:
  DiffBuilder(std::span<const uint8_t> old_data, std::span<const uint8_t> new_data,
              const MatchFinder& finder, const MakePatchOptions& options)
      : old_(old_data.data()), old_size_(int64_t(old_data.size())), new_(new_data.data()),
        new_size_(int64_t(new_data.size())), finder_(finder), options_(options) {}

  bool Build() {
    try {
      diff_.reserve(size_t(new_size_));
      Scan();
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // Header and control triples; the diff and extra blocks follow as they are.
  std::vector<uint8_t> HeaderAndControl() const {
    std::vector<uint8_t> head(kPatchHeaderSize + triples_.size() * 3 * kPatchNumberSize);
    uint8_t* p = head.data();
    std::memcpy(p, kPatchMagic, 8);
    EncodePatchNumber(int64_t(triples_.size() * 3 * kPatchNumberSize), p + 8);
    EncodePatchNumber(int64_t(diff_.size()), p + 16);
    EncodePatchNumber(new_size_, p + 24);
    p += kPatchHeaderSize;
    for (const Triple& t : triples_) {
      EncodePatchNumber(t.x, p);
      EncodePatchNumber(t.y, p + 8);
      EncodePatchNumber(t.z, p + 16);
      p += 3 * kPatchNumberSize;
    }
    return head;
  }
  std::span<const uint8_t> diff() const { return {diff_.data(), diff_.size()}; }
  std::span<const uint8_t> extra() const { return {extra_.data(), extra_.size()}; }

 private:
  bool Same(int64_t old_pos, int64_t new_pos) const {
    return old_pos >= 0 && old_pos < old_size_ && old_[old_pos] == new_[new_pos];
  }

  // bsdiff's scan: walk the new data, and wherever the best match beats staying on the
  // current old offset by more than 8 bytes, close the previous match with a triple.
  void Scan() {
    int64_t scan = 0, len = 0, pos = 0;
    int64_t last_scan = 0, last_pos = 0, last_offset = 0;
    int64_t next_report = 0;
    while (scan < new_size_) {
      int64_t old_score = 0;
      int64_t prev_len = 0, prev_pos = 0;
      int short_run = 0;
      int64_t scsc;
      for (scsc = scan += len; scan < new_size_;) {
        if (prev_len - 1 >= kDerivedMatchMinimum) {
          len = prev_len - 1;
          pos = prev_pos + 1;
        } else {
          len = finder_.Find(new_ + scan, new_size_ - scan, pos);
        }
        for (; scsc < scan + len; ++scsc) {
          if (Same(scsc + last_offset, scsc)) ++old_score;
        }
        if ((len == old_score && len != 0) || len > old_score + 8) break;
        short_run = len < kShortMatch ? short_run + 1 : 0;
        const int64_t step = short_run >= kShortRunBeforeStriding ? kSparseStride : 1;
        for (int64_t i = 0; i < step && scan < new_size_; ++i, ++scan) {
          if (Same(scan + last_offset, scan)) --old_score;
        }
        prev_len = step == 1 ? len : 0;
        prev_pos = pos;
      }
      if (len != old_score || scan == new_size_) {
        Emit(scan, pos, last_scan, last_pos);
        last_offset = pos - scan;
      }
      if (options_.progress && scan >= next_report) {
        options_.progress("scan", scan, new_size_);
        next_report = scan + kProgressStep;
      }
    }
    if (options_.progress) options_.progress("scan", new_size_, new_size_);
  }

  // Extends the previous match forwards and this one backwards over the gap between
  // them, splits any overlap where it costs least, and records the triple.
  void Emit(int64_t scan, int64_t pos, int64_t& last_scan, int64_t& last_pos) {
    int64_t s = 0, best = 0, lenf = 0;
    for (int64_t i = 0; last_scan + i < scan && last_pos + i < old_size_;) {
      if (old_[last_pos + i] == new_[last_scan + i]) ++s;
      ++i;
      if (s * 2 - i > best * 2 - lenf) {
        best = s;
        lenf = i;
      }
    }
    int64_t lenb = 0;
    if (scan < new_size_) {
      s = 0;
      best = 0;
      for (int64_t i = 1; scan >= last_scan + i && pos >= i; ++i) {
        if (old_[pos - i] == new_[scan - i]) ++s;
        if (s * 2 - i > best * 2 - lenb) {
          best = s;
          lenb = i;
        }
      }
    }
    if (last_scan + lenf > scan - lenb) {
      const int64_t overlap = (last_scan + lenf) - (scan - lenb);
      s = 0;
      best = 0;
      int64_t lens = 0;
      for (int64_t i = 0; i < overlap; ++i) {
        if (new_[last_scan + lenf - overlap + i] == old_[last_pos + lenf - overlap + i]) ++s;
        if (new_[scan - lenb + i] == old_[pos - lenb + i]) --s;
        if (s > best) {
          best = s;
          lens = i + 1;
        }
      }
      lenf += lens - overlap;
      lenb -= lens;
    }
    const size_t diff_at = diff_.size();
    diff_.resize(diff_at + size_t(lenf));
    for (int64_t i = 0; i < lenf; ++i) {
      diff_[diff_at + size_t(i)] = uint8_t(new_[last_scan + i] - old_[last_pos + i]);
    }
    const int64_t extra = (scan - lenb) - (last_scan + lenf);
    extra_.insert(extra_.end(), new_ + last_scan + lenf, new_ + last_scan + lenf + extra);
    triples_.push_back({lenf, extra, (pos - lenb) - (last_pos + lenf)});
    last_scan = scan - lenb;
    last_pos = pos - lenb;
  }

  const uint8_t* old_;
  int64_t old_size_;
  const uint8_t* new_;
  int64_t new_size_;
  const MatchFinder& finder_;
  const MakePatchOptions& options_;
  std::vector<Triple> triples_;
  PatchBody diff_;  // uninitialised on growth: every byte is written once
  std::vector<uint8_t> extra_;
};

}  // namespace

bool MakePatch(std::span<const uint8_t> old_data, std::span<const uint8_t> new_data,
               std::vector<uint8_t>& container, const MakePatchOptions& options) {
  container.clear();
  if (old_data.size() > 0x7FFFFFFF || new_data.size() > 0x7FFFFFFF) return false;
  if (options.progress) options.progress("sort", 0, int64_t(old_data.size()));
  MatchFinder finder(old_data);
  if (!finder.Ready()) return false;
  if (options.progress) options.progress("sort", int64_t(old_data.size()), int64_t(old_data.size()));

  DiffBuilder builder(old_data, new_data, finder, options);
  if (!builder.Build()) return false;
  std::vector<uint8_t> head;
  try {
    head = builder.HeaderAndControl();
  } catch (const std::bad_alloc&) {
    return false;
  }
  const std::span<const uint8_t> segments[] = {{head.data(), head.size()}, builder.diff(),
                                                builder.extra()};
  uint64_t body_size = 0;
  for (const auto& seg : segments) body_size += seg.size();
  if (body_size > kMaxPatchBodySize) return false;
  if (options.progress) options.progress("compress", 0, int64_t(body_size));
  try {
    container = EncodePatchContainer(segments, options.compression_level, options.threads);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (options.progress) options.progress("compress", int64_t(body_size), int64_t(body_size));
  return !container.empty();
}

}  // namespace vlm
