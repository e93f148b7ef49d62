// Files below a folder of ours, walked from the root with openat: every level is opened
// with O_NOFOLLOW and the next is looked up inside the descriptor held, so nothing that
// happens to the paths meanwhile can move the open elsewhere.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vlm::platform {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(-1); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  void Reset(int fd) {
    if (fd_ >= 0) {
      const int saved = errno;
      close(fd_);
      errno = saved;
    }
    fd_ = fd;
  }
  int get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string Slashed(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// The levels of `path` below `root`; false when it is not below it or names "." or "..".
bool LevelsBelow(const std::string& root, const std::string& path, std::vector<std::string>& out) {
  out.clear();
  std::string base = Slashed(root), target = Slashed(path);
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base.empty()) return false;
  if (target.compare(0, base.size(), base) != 0) return false;
  if (target.size() > base.size() && base != "/" && target[base.size()] != '/') return false;
  size_t at = base.size();
  while (at < target.size()) {
    size_t next = target.find('/', at);
    if (next == std::string::npos) next = target.size();
    std::string level = target.substr(at, next - at);
    if (level == "." || level == "..") return false;
    if (!level.empty()) out.push_back(level);
    at = next + 1;
  }
  return true;
}

// The folder `name` inside `dir`. With `make`, a missing one is made and a link there
// is removed and replaced by a new folder.
int OpenLevel(int dir, const std::string& name, bool make) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (!make) return -1;
    if (errno == ENOENT) {
      if (mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
      continue;
    }
    if (errno != ELOOP && errno != ENOTDIR) return -1;
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISLNK(st.st_mode)) {
      errno = ENOTDIR;
      return -1;
    }
    if (unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return -1;
  }
  errno = ELOOP;
  return -1;
}

// The root, then `count` levels below it.
int OpenFolders(const std::string& root, const std::vector<std::string>& levels, size_t count,
                bool make) {
  Fd dir(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 && make && errno == ENOENT) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    dir.Reset(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (dir.get() < 0) return -1;
  for (size_t i = 0; i < count; ++i) {
    int next = OpenLevel(dir.get(), levels[i], make);
    if (next < 0) return -1;
    dir.Reset(next);
  }
  return dir.Release();
}

}  // namespace

std::FILE* OpenBelow(const std::string& root, const std::string& path, BelowMode mode) {
  std::vector<std::string> levels;
  if (!LevelsBelow(root, path, levels) || levels.empty()) {
    errno = EINVAL;
    return nullptr;
  }
  const bool reading = mode == BelowMode::kRead;
  Fd dir(OpenFolders(root, levels, levels.size() - 1, !reading));
  if (dir.get() < 0) return nullptr;
  const char* name = levels.back().c_str();
  int flags = O_NOFOLLOW | O_CLOEXEC;
  const char* fmode = "rb";
  switch (mode) {
    case BelowMode::kRead: flags |= O_RDONLY; break;
    case BelowMode::kFresh: flags |= O_WRONLY | O_CREAT | O_EXCL; fmode = "wb"; break;
    case BelowMode::kAppend: flags |= O_WRONLY | O_CREAT | O_APPEND; fmode = "ab"; break;
    case BelowMode::kInPlace: flags |= O_RDWR | O_CREAT; fmode = "r+b"; break;
  }
  Fd file;
  for (int attempt = 0; attempt < 8 && file.get() < 0; ++attempt) {
    if (mode == BelowMode::kFresh && unlinkat(dir.get(), name, 0) != 0 && errno != ENOENT)
      return nullptr;
    file.Reset(openat(dir.get(), name, flags, 0666));
    if (file.get() >= 0 || reading) break;
    // A link at the name is not ours to follow; it goes, and a file of our own takes
    // its place.
    if (errno == EEXIST && mode == BelowMode::kFresh) continue;
    if (errno != ELOOP) return nullptr;
    if (unlinkat(dir.get(), name, 0) != 0 && errno != ENOENT) return nullptr;
  }
  if (file.get() < 0) return nullptr;
  struct stat st {};
  if (fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  std::FILE* stream = fdopen(file.get(), fmode);
  if (stream) file.Release();
  return stream;
}

bool MakeFoldersBelow(const std::string& root, const std::string& folder) {
  std::vector<std::string> levels;
  if (!LevelsBelow(root, folder, levels)) {
    errno = EINVAL;
    return false;
  }
  Fd dir(OpenFolders(root, levels, levels.size(), true));
  return dir.get() >= 0;
}

bool RenameBelow(const std::string& fromRoot, const std::string& from, const std::string& toRoot,
                 const std::string& to) {
  std::vector<std::string> src, dst;
  if (!LevelsBelow(fromRoot, from, src) || src.empty() || !LevelsBelow(toRoot, to, dst) ||
      dst.empty()) {
    errno = EINVAL;
    return false;
  }
  Fd srcDir(OpenFolders(fromRoot, src, src.size() - 1, false));
  if (srcDir.get() < 0) return false;
  Fd dstDir(OpenFolders(toRoot, dst, dst.size() - 1, true));
  if (dstDir.get() < 0) return false;
  // A link would arrive as a link, pointing wherever it pointed: only files move.
  struct stat st {};
  if (fstatat(srcDir.get(), src.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  return renameat(srcDir.get(), src.back().c_str(), dstDir.get(), dst.back().c_str()) == 0;
}

bool CopyPermissions(std::FILE* source, std::FILE* target, bool executable) {
  struct stat st {};
  if (!source || !target || fstat(fileno(source), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  if (executable) mode |= S_IXUSR | S_IXGRP | S_IXOTH;
  return fchmod(fileno(target), mode) == 0;
}

}  // namespace vlm::platform
