/*
 * File helpers for the POSIX platform layer: creating folders with checked ownership, reading a
 * whole file, replacing a file's contents through a temporary file and rename, and trimming
 * whitespace. The vlm::platform functions at the end wrap these or the C and C++ file calls,
 * rejecting empty paths and negative offsets before calling down.
 */
#include "platform/posix/posix_files.h"

#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

namespace vlm::platform::posix {

bool EnsureDir(const std::string& dir, unsigned mode, bool private_dir) {
  if (dir.empty()) return false;
  // Stops at each slash in turn, so /a/b makes /a and then /a/b; levels that already exist
  // (EEXIST) are passed over.
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string prefix = dir.substr(0, pos);
    // A trailing run of slashes still counts as the last level, so /a/b/ gets `mode` once, at
    // /a/b.
    bool last = pos == dir.size() || dir.find_first_not_of('/', pos) == std::string::npos;
    if (mkdir(prefix.c_str(), last ? mode : 0755) != 0 && errno != EEXIST) return false;
    if (last) break;
  }
  struct stat st {};
  // lstat rather than stat, so a symlink at `dir` shows as a link and fails the private check
  // below.
  if (lstat(dir.c_str(), &st) != 0) return false;
  if (private_dir) {
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    // Only the permission bits are compared; an existing folder with other bits is brought to
    // `mode` with chmod.
    if ((st.st_mode & 07777) != mode && chmod(dir.c_str(), mode) != 0) return false;
    return true;
  }
  if (S_ISDIR(st.st_mode)) return true;
  // A symlinked folder is fine where privacy does not matter.
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadSmallFile(const std::string& path, std::string& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

bool WriteFileReplacing(const std::string& path, const std::string& data, unsigned mode) {
  static std::atomic<unsigned> counter{0};
  // The pid and a per-process counter keep concurrent writers, in this process or another, from
  // sharing a temporary name.
  std::string tmp = path + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  // Always a new file of our own: a link planted under the temporary name is not written through.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(tmp.c_str(), flags, mode);
  // A leftover temporary of the same name is removed once and the exclusive open is tried again.
  if (fd < 0 && errno == EEXIST && unlink(tmp.c_str()) == 0) fd = open(tmp.c_str(), flags, mode);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  // Any failed write, fsync, close or rename removes the temporary; `path` keeps its old content.
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  // The rename itself lives in the folder; flush that too so it survives a power cut.
  size_t slash = path.rfind('/');
  // For example data/cfg gives data, /cfg gives /, and a bare name gives the current folder.
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    // The result is ignored: the file is already in place once rename succeeded.
    fsync(dfd);
    close(dfd);
  }
  return true;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace vlm::platform::posix

namespace vlm::platform {

bool ReplaceFileContents(const std::string& path, const std::string& data) {
  return !path.empty() && posix::WriteFileReplacing(path, data, 0666);
}

bool SeekFile(std::FILE* file, int64_t offset) {
  return offset >= 0 && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::FILE* OpenFileInPlace(const std::string& path) {
  // O_NOFOLLOW: a link planted at the name fails the open (ELOOP) instead of being
  // followed, whenever it was planted.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "r+b");
  if (!file) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

bool CopyReplacing(const std::string& from, const std::string& to) {
  std::error_code ec;
  if (from.empty() || to.empty()) return false;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

}  // namespace vlm::platform
