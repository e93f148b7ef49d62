/*
 * Answers space and volume questions for a path that need not exist yet, by first cutting it back
 * to its nearest existing ancestor. DiskSpace asks statvfs about that ancestor; VolumeName picks
 * the longest containing mount point listed in /proc/self/mountinfo.
 */
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cctype>
#include <sstream>

#include "platform/platform.h"
#include "platform/posix/posix_files.h"

namespace vlm::platform {
namespace {

// The absolute form of `path` cut back to its nearest existing ancestor (resolved),
// or empty when there is none to be had. "\\server\share" names a network share,
// which has no local volume here.
std::string ExistingAncestor(const std::string& path) {
  if (path.empty() || path.compare(0, 2, "\\\\") == 0) return {};
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  // Relative paths are anchored first: "data/x" with current folder "/home/u" becomes
  // "/home/u/data/x".
  if (p[0] != '/') {
    std::string cwd = CurrentDir();
    if (cwd.empty()) return {};
    p = cwd + "/" + p;
  }
  for (;;) {
    struct stat st {};
    if (stat(p.c_str(), &st) == 0) {
      char resolved[PATH_MAX];
      return realpath(p.c_str(), resolved) ? std::string(resolved) : p;
    }
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // Trailing slashes were dropped just above so this finds the parent: "/a/b/" is cut to "/a".
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return {};
    p = slash == 0 ? "/" : p.substr(0, slash);
  }
}

// Mount points in mountinfo escape blanks and backslashes as octal.
std::string UnescapeMountField(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash plus three characters, the first a digit, is read as octal: "my\040disk" becomes
    // "my disk".
    if (s[i] == '\\' && i + 3 < s.size() &&
        std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// "/" covers every path; any other mount needs the prefix to end at a separator, so "/mnt/a"
// covers "/mnt/a/b" but not "/mnt/ab".
bool UnderMount(const std::string& path, const std::string& mount) {
  if (mount == "/") return true;
  return path.compare(0, mount.size(), mount) == 0 &&
         (path.size() == mount.size() || path[mount.size()] == '/');
}

}  // namespace

bool DiskSpace(const std::string& path, uint64_t& total, uint64_t& free_for_user) {
  std::string existing = ExistingAncestor(path);
  if (existing.empty()) return false;
  struct statvfs vfs {};
  if (statvfs(existing.c_str(), &vfs) != 0) return false;
  total = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  // f_bavail leaves out blocks reserved for the superuser; 1000 blocks of 4096 bytes give 4096000.
  free_for_user = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return true;
}

std::string VolumeName(const std::string& path) {
  std::string existing = ExistingAncestor(path);
  if (existing.empty()) return {};
  std::string text;
  // Without mountinfo every existing path is reported on "/".
  if (!posix::ReadSmallFile("/proc/self/mountinfo", text)) return "/";
  std::istringstream in(text);
  std::string line, best = "/";
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev, root, mount;
    if (!(fields >> id >> parent >> dev >> root >> mount)) continue;
    mount = UnescapeMountField(mount);
    if (mount.size() > best.size() && UnderMount(existing, mount)) best = mount;
  }
  return best;
}

}  // namespace vlm::platform
