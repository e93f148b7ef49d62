#include <cerrno>
#include <cstdio>

#include "platform/platform.h"
#include "win32_util.h"

namespace vlm::platform {

// Links on Windows need rights the launcher's users rarely have; the caller removes one
// found at the name before it opens.
std::FILE* OpenFileInPlace(const std::string& path) {
  const std::wstring wide = win32::Wide(path);
  std::FILE* file = _wfopen(wide.c_str(), L"r+b");
  if (!file && errno == ENOENT) file = _wfopen(wide.c_str(), L"w+b");
  return file;
}

}  // namespace vlm::platform
