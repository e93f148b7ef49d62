#pragma once

// Zip archives written byte by byte, so a test can make the directory claim sizes that
// no archiver would write.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlm::testing {

struct CraftedEntry {
  std::string name;
  std::string content;
  bool deflate = false;
  // The uncompressed size the central directory states; the real one when unset.
  // Claims of 0xFFFFFFFF and more are written as a zip64 extra field.
  std::optional<uint64_t> claimed_size;
};

std::string CraftZip(const std::vector<CraftedEntry>& entries);

}  // namespace vlm::testing
