/*
 * Thin stdio wrappers for the patch code: opening with errno capture or below a root, measuring
 * size by seeking to the end and back, bounded seeks, and all-or-nothing reads and writes.
 */
#include "patch/patch_io.h"

#include <cerrno>

#include "platform/platform.h"

namespace vlm::patch_io {

File Open(const std::string& path, const char* mode, int* os_error) {
  // Cleared first so a failed fopen that sets no errno reports 0, not a stale error.
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (!f && os_error) *os_error = errno;
  return File(f);
}

File OpenOutput(const std::string& path, const std::string& root) {
  if (root.empty()) return Open(path, "wb");
  return File(platform::OpenBelow(root, path, platform::BelowMode::kFresh));
}

int64_t Size(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return -1;
  long size = std::ftell(f);
  // Seeks back to the start, so reading begins at offset 0 afterwards.
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) return -1;
  return size;
}

bool SeekTo(std::FILE* f, int64_t offset) {
  // Files here are below 2 GiB, so `long` is wide enough on every platform.
  if (offset < 0 || offset > 0x7FFFFFFF) return false;
  return std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0;
}

bool ReadExactly(std::FILE* f, void* data, size_t size) {
  // A zero size succeeds without calling fread.
  return size == 0 || std::fread(data, 1, size, f) == size;
}

bool WriteExactly(std::FILE* f, const void* data, size_t size) {
  return size == 0 || std::fwrite(data, 1, size, f) == size;
}

}  // namespace vlm::patch_io
