#include "patch/match_finder.h"

#include <divsufsort.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace vlm {
namespace {

constexpr size_t kGroupsPerByte = 257;

// Group of a suffix: its first byte, then 0 for "ends here" or 1 + its second byte.
inline size_t GroupOf(const uint8_t* data, int64_t size, int64_t pos) {
  size_t second = pos + 1 < size ? size_t(data[pos + 1]) + 1 : 0;
  return size_t(data[pos]) * kGroupsPerByte + second;
}

}  // namespace

MatchFinder::MatchFinder(std::span<const uint8_t> old_data)
    : old_(old_data.data()), size_(int64_t(old_data.size())) {
  if (size_ > 0x7FFFFFFF) return;
  suffixes_.reset(new (std::nothrow) int32_t[size_t(std::max<int64_t>(size_, 1))]);
  if (!suffixes_) return;
  try {
    groups_.assign(256 * kGroupsPerByte + 1, 0);
  } catch (const std::bad_alloc&) {
    return;
  }
  if (size_ > 0 && divsufsort(old_, suffixes_.get(), saidx_t(size_)) != 0) return;
  // Group sizes do not depend on the order, so count them in one sequential pass over
  // the data rather than in suffix order (which would miss the cache at every step).
  for (int64_t i = 0; i < size_; ++i) ++groups_[GroupOf(old_, size_, i) + 1];
  for (size_t g = 1; g < groups_.size(); ++g) groups_[g] += groups_[g - 1];
  ready_ = true;
}

int64_t MatchFinder::MatchLength(int64_t old_pos, const uint8_t* target, int64_t target_length,
                                 int64_t from) const {
  const int64_t limit = std::min(size_ - old_pos, target_length);
  const uint8_t* a = old_ + old_pos;
  int64_t i = from;
  while (i + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, target + i, 8);
    if (x != y) return i + std::countr_zero(x ^ y) / 8;  // little-endian byte order
    i += 8;
  }
  while (i < limit && a[i] == target[i]) ++i;
  return i;
}

int64_t MatchFinder::Find(const uint8_t* target, int64_t target_length, int64_t& pos) const {
  pos = 0;
  if (size_ == 0 || target_length <= 0) return 0;
  const size_t first = size_t(target[0]) * kGroupsPerByte;
  if (target_length >= 2) {
    const size_t group = first + size_t(target[1]) + 1;
    int64_t lo = groups_[group];
    int64_t hi = int64_t(groups_[group + 1]) - 1;
    if (lo <= hi) {
      // Every suffix in [lo, hi] shares the first two bytes with the target; the common
      // prefix with both ends bounds what the middle can share, so comparisons skip it.
      int64_t lo_len = MatchLength(suffixes_[lo], target, target_length, 2);
      if (lo_len == target_length || lo == hi) {
        pos = suffixes_[lo];
        return lo_len;
      }
      int64_t hi_len = MatchLength(suffixes_[hi], target, target_length, 2);
      while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        const int64_t s = suffixes_[mid];
        const int64_t len = MatchLength(s, target, target_length, std::min(lo_len, hi_len));
        if (len == target_length) {
          pos = s;
          return len;
        }
        if (s + len == size_ || old_[s + len] < target[len]) {
          lo = mid;
          lo_len = len;
        } else {
          hi = mid;
          hi_len = len;
        }
      }
      if (lo_len >= hi_len) {
        pos = suffixes_[lo];
        return lo_len;
      }
      pos = suffixes_[hi];
      return hi_len;
    }
  }
  // No two-byte match: any suffix with the first byte matches one byte.
  if (groups_[first] < groups_[first + kGroupsPerByte]) {
    pos = suffixes_[groups_[first]];
    return 1;
  }
  return 0;
}

}  // namespace vlm
