/*
 * Two file helpers. SeekFile moves a stream to an absolute 64-bit offset and refuses negative
 * ones. OpenFileInPlace opens a file for reading and writing, creating it when missing, without
 * following a link at its name. Its handle passes to a CRT descriptor and then to a FILE*, each
 * taking ownership of the one before, so callers close only the stream.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/platform.h"
#include "win32_util.h"

namespace vlm::platform {

bool SeekFile(std::FILE* file, int64_t offset) {
  return offset >= 0 && _fseeki64(file, offset, SEEK_SET) == 0;
}

std::FILE* OpenFileInPlace(const std::string& path) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link planted at the name as itself, which the
  // attribute check then refuses, instead of writing through it.
  HANDLE h = CreateFileW(win32::Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EACCES;
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    CloseHandle(h);
    errno = EISDIR;
    return nullptr;
  }
  // Once this succeeds the descriptor owns the handle, so the failure path below closes the
  // descriptor rather than the handle.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "r+b");
  if (!file) _close(fd);
  return file;
}

}  // namespace vlm::platform
