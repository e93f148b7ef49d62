// Files below a folder of ours on Windows: every folder level from the root down is
// opened as itself (FILE_FLAG_OPEN_REPARSE_POINT), refused or replaced when it is a
// reparse point (a junction or a symbolic link), and held open without delete sharing
// until the file is open, so no level can be swapped for a link in between.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "win32_util.h"

namespace vlm::platform {
namespace {

struct HandleCloser {
  void operator()(HANDLE h) const {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};
using Held = std::unique_ptr<void, HandleCloser>;

std::string Backslashed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

bool LevelsBelow(const std::string& root, const std::string& path, std::vector<std::string>& out) {
  out.clear();
  std::string base = Backslashed(root), target = Backslashed(path);
  while (base.size() > 1 && base.back() == '\\') base.pop_back();
  if (base.empty() || target.size() < base.size()) return false;
  if (CompareStringOrdinal(win32::Wide(target.substr(0, base.size())).c_str(), -1,
                           win32::Wide(base).c_str(), -1, TRUE) != CSTR_EQUAL)
    return false;
  if (target.size() > base.size() && target[base.size()] != '\\') return false;
  size_t at = base.size();
  while (at < target.size()) {
    size_t next = target.find('\\', at);
    if (next == std::string::npos) next = target.size();
    std::string level = target.substr(at, next - at);
    if (level == "." || level == ".." || level.find(':') != std::string::npos) return false;
    if (!level.empty()) out.push_back(level);
    at = next + 1;
  }
  return true;
}

// The folder itself, held against rename and delete; null when it is missing, a file or
// a reparse point (`reparse` tells the last).
Held HoldFolder(const std::wstring& path, bool& reparse, bool& missing) {
  reparse = missing = false;
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return Held();
  }
  Held held(h);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return Held();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    reparse = true;
    return Held();
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return Held();
  return held;
}

// Removes the link at `path` itself, never what it points to.
bool RemoveLink(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(path.c_str()) != 0
                                                 : DeleteFileW(path.c_str()) != 0;
}

// Holds the root and `count` levels below it; the path of the last in `folder`.
bool HoldLevels(const std::string& root, const std::vector<std::string>& levels, size_t count,
                bool make, std::vector<Held>& held, std::wstring& folder) {
  folder = win32::Wide(Backslashed(root));
  while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
  // The root is the user's choice and is trusted as it is (it may be a link itself).
  if (make && GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(folder), ec);
  }
  HANDLE rootHandle = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (rootHandle == INVALID_HANDLE_VALUE) {
    errno = ENOENT;
    return false;
  }
  held.emplace_back(rootHandle);
  for (size_t i = 0; i < count; ++i) {
    const std::wstring level = folder + L"\\" + win32::Wide(levels[i]);
    Held h;
    for (int attempt = 0; attempt < 8 && !h; ++attempt) {
      bool reparse = false, missing = false;
      h = HoldFolder(level, reparse, missing);
      if (h) break;
      if (!make || (!reparse && !missing)) break;
      if (reparse && !RemoveLink(level)) break;
      CreateDirectoryW(level.c_str(), nullptr);
    }
    if (!h) {
      errno = make ? ENOTDIR : ELOOP;
      return false;
    }
    held.push_back(std::move(h));
    folder = level;
  }
  return true;
}

}  // namespace

std::FILE* OpenBelow(const std::string& root, const std::string& path, BelowMode mode) {
  std::vector<std::string> levels;
  if (!LevelsBelow(root, path, levels) || levels.empty()) {
    errno = EINVAL;
    return nullptr;
  }
  const bool reading = mode == BelowMode::kRead;
  std::vector<Held> held;
  std::wstring folder;
  if (!HoldLevels(root, levels, levels.size() - 1, !reading, held, folder)) return nullptr;
  const std::wstring name = folder + L"\\" + win32::Wide(levels.back());
  DWORD access = GENERIC_READ, disposition = OPEN_EXISTING;
  int flags = _O_RDONLY | _O_BINARY;
  const char* fmode = "rb";
  switch (mode) {
    case BelowMode::kRead: break;
    case BelowMode::kFresh:
      access = GENERIC_WRITE, disposition = CREATE_NEW, flags = _O_WRONLY | _O_BINARY, fmode = "wb";
      break;
    case BelowMode::kAppend:
      access = FILE_APPEND_DATA | SYNCHRONIZE, disposition = OPEN_ALWAYS;
      flags = _O_WRONLY | _O_APPEND | _O_BINARY, fmode = "ab";
      break;
    case BelowMode::kInPlace:
      access = GENERIC_READ | GENERIC_WRITE, disposition = OPEN_ALWAYS;
      flags = _O_RDWR | _O_BINARY, fmode = "r+b";
      break;
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (mode == BelowMode::kFresh) {
      const DWORD attributes = GetFileAttributesW(name.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES) {
        const bool removed = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? RemoveLink(name)
                             : (attributes & FILE_ATTRIBUTE_DIRECTORY)  ? false
                                                                        : DeleteFileW(name.c_str()) != 0;
        if (!removed) {
          errno = EACCES;
          return nullptr;
        }
      }
    }
    HANDLE h = CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (mode == BelowMode::kFresh && GetLastError() == ERROR_FILE_EXISTS) continue;
      errno = GetLastError() == ERROR_FILE_NOT_FOUND ? ENOENT : EACCES;
      return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !reading) {
      // A link at the name is not ours to follow; it goes, and a file of ours takes its place.
      CloseHandle(h);
      if (!RemoveLink(name)) break;
      continue;
    }
    if (!known || (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
      CloseHandle(h);
      errno = reading ? ELOOP : EISDIR;
      return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags);
    if (fd < 0) {
      CloseHandle(h);
      return nullptr;
    }
    std::FILE* file = _fdopen(fd, fmode);
    if (!file) _close(fd);
    return file;
  }
  errno = ELOOP;
  return nullptr;
}

bool MakeFoldersBelow(const std::string& root, const std::string& folder) {
  std::vector<std::string> levels;
  if (!LevelsBelow(root, folder, levels)) {
    errno = EINVAL;
    return false;
  }
  std::vector<Held> held;
  std::wstring last;
  return HoldLevels(root, levels, levels.size(), true, held, last);
}

bool RenameBelow(const std::string& fromRoot, const std::string& from, const std::string& toRoot,
                 const std::string& to) {
  std::vector<std::string> src, dst;
  if (!LevelsBelow(fromRoot, from, src) || src.empty() || !LevelsBelow(toRoot, to, dst) ||
      dst.empty()) {
    errno = EINVAL;
    return false;
  }
  std::vector<Held> held;
  std::wstring srcFolder, dstFolder;
  if (!HoldLevels(fromRoot, src, src.size() - 1, false, held, srcFolder)) return false;
  if (!HoldLevels(toRoot, dst, dst.size() - 1, true, held, dstFolder)) return false;
  const std::wstring source = srcFolder + L"\\" + win32::Wide(src.back());
  const std::wstring target = dstFolder + L"\\" + win32::Wide(dst.back());
  // A link would arrive as a link, pointing wherever it pointed: only files move.
  const DWORD attributes = GetFileAttributesW(source.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    errno = EINVAL;
    return false;
  }
  // A link at the target is replaced by the move, never written through.
  if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  errno = GetLastError() == ERROR_NOT_SAME_DEVICE ? EXDEV : EACCES;
  return false;
}

bool CopyPermissions(std::FILE* source, std::FILE* target, bool) {
  // Whether a file may run is not a permission of the file here.
  return source && target;
}

}  // namespace vlm::platform
