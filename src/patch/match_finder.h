#pragma once

// Longest-prefix matches of new data among the suffixes of old data, for the diff writer.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vlm {

class MatchFinder {
 public:
  // Sorts the suffixes of `old_data` (which must outlive the finder and be below 2 GiB).
  // `Ready()` is false when the sort failed.
  explicit MatchFinder(std::span<const uint8_t> old_data);

  bool Ready() const { return ready_; }

  // The longest prefix of `target` that occurs in the old data: its length, and in `pos`
  // where it starts (0 when nothing matches).
  int64_t Find(const uint8_t* target, int64_t target_length, int64_t& pos) const;

 private:
  int64_t MatchLength(int64_t old_pos, const uint8_t* target, int64_t target_length,
                      int64_t from) const;

  const uint8_t* old_;
  int64_t size_;
  std::unique_ptr<int32_t[]> suffixes_;  // not zero-filled: the sort writes every entry
  // Start in `suffixes_` of every (first byte, second byte or end) group: 257 per first
  // byte, so the search starts inside the group of the target's first two bytes.
  std::vector<uint32_t> groups_;
  bool ready_ = false;
};

}  // namespace vlm
