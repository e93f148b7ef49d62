#pragma once

// The publisher's diff writer: bsdiff-style matching on a suffix array, written as the
// raw three-block body in one zlib container that both appliers read.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace vlm {

struct MakePatchOptions {
  // zlib level of the container; 9 keeps patches close to bzip2-packed bsdiff output.
  int compression_level = 9;
  // Threads for compression; 0 takes the machine's core count.
  int threads = 0;
  // Reports long work: a stage name ("sort", "scan", "compress") and its progress.
  std::function<void(const char* stage, int64_t done, int64_t total)> progress;
};

// Writes into `container` a patch that turns `old_data` into `new_data`. False when a
// file is too large for the format (2 GiB and more) or memory runs out.
[[nodiscard]] bool MakePatch(std::span<const uint8_t> old_data, std::span<const uint8_t> new_data,
                             std::vector<uint8_t>& container, const MakePatchOptions& options = {});

}  // namespace vlm
