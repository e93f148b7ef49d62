#pragma once

// The few file operations the patch code needs, on UTF-8 paths. Kept in one place so a
// port only has to change how a path is opened.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace vlm::patch_io {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens with the C library; on failure `os_error` (if given) receives errno.
File Open(const std::string& path, const char* mode, int* os_error = nullptr);
// A new output file; below `root` through the platform's link-safe open when given.
File OpenOutput(const std::string& path, const std::string& root);
// The size of an open file, or -1.
int64_t Size(std::FILE* f);
bool SeekTo(std::FILE* f, int64_t offset);
// Reads exactly `size` bytes.
bool ReadExactly(std::FILE* f, void* data, size_t size);
bool WriteExactly(std::FILE* f, const void* data, size_t size);

}  // namespace vlm::patch_io
