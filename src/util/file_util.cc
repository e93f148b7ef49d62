#include "util/file_util.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/platform.h"

namespace vlm::util {
namespace fs = std::filesystem;

namespace {

// Either separator is accepted on input; the system's own one comes out.
std::string WithNativeSeparators(std::string path) {
  for (char& c : path) {
    if (c == '\\' || c == '/') c = platform::kPathSeparator;
  }
  return path;
}

struct Entries {
  std::vector<std::string> files;
  std::vector<std::string> dirs;
};

// One folder's entries by name in byte order. Links to folders are not entered, so a
// link loop or a link out of the tree cannot pull foreign files in.
bool ListFolder(const std::string& folder, Entries& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    if (ec) return false;
    std::error_code sec;
    std::string name = it->path().filename().string();
    if (it->is_symlink(sec)) {
      if (it->is_regular_file(sec)) out.files.push_back(name);
    } else if (it->is_directory(sec)) {
      out.dirs.push_back(name);
    } else if (it->is_regular_file(sec)) {
      out.files.push_back(name);
    }
  }
  std::sort(out.files.begin(), out.files.end());
  std::sort(out.dirs.begin(), out.dirs.end());
  return true;
}

bool ListRecursive(const std::string& folder, const std::vector<std::string>& excluded,
                   std::vector<std::string>& out) {
  Entries e;
  if (!ListFolder(folder, e)) return false;
  for (const auto& f : e.files) out.push_back(folder + f);
  for (const auto& d : e.dirs) {
    if (std::find(excluded.begin(), excluded.end(), d) != excluded.end()) continue;
    ListRecursive(folder + d + platform::kPathSeparator, excluded, out);
  }
  return true;
}

}  // namespace

std::string NormalizePath(const std::string& path, bool trailing) {
  std::string p = WithNativeSeparators(path);
  if (trailing) {
    if (p.empty() || p.back() != platform::kPathSeparator) p += platform::kPathSeparator;
    return p;
  }
  // The root stays the root: an empty path would mean the current folder.
  while (p.size() > 1 && p.back() == platform::kPathSeparator) p.pop_back();
  return p;
}

bool SplitPath(const std::string& path, std::string& folder, std::string& name) {
  std::string p = WithNativeSeparators(path);
  size_t sep = p.rfind(platform::kPathSeparator);
  if (sep == std::string::npos || sep == 0) return false;
  folder = p.substr(0, sep);
  name = p.substr(sep + 1);
  return true;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  std::string n = WithNativeSeparators(name);
  size_t start = n.find_first_not_of(platform::kPathSeparator);
  n = start == std::string::npos ? std::string() : n.substr(start);
  if (folder.empty()) return n;
  std::string f = NormalizePath(folder, true);
  return f + n;
}

bool MakeDirs(const std::string& path) {
  if (path.empty()) return false;
  std::string p = NormalizePath(path, true);
  for (size_t sep = p.find(platform::kPathSeparator); sep != std::string::npos;
       sep = p.find(platform::kPathSeparator, sep + 1)) {
    std::string prefix = p.substr(0, sep + 1);
    if (prefix == "./" || prefix == "/") continue;
    std::error_code ec;
    fs::create_directory(prefix, ec);  // single levels may fail; the result below decides
  }
  // Whether the folder is there now, rather than an unconditional success.
  return DirExists(p);
}

bool MakeDirsBelow(const std::string& root, const std::string& folder) {
  const std::string base = NormalizePath(root, true);
  const std::string target = NormalizePath(folder, true);
  if (root.empty() || target.compare(0, base.size(), base) != 0) return false;
  if (!DirExists(base) && !MakeDirs(base)) return false;
  for (size_t sep = target.find(platform::kPathSeparator, base.size()); sep != std::string::npos;
       sep = target.find(platform::kPathSeparator, sep + 1)) {
    const std::string level = target.substr(0, sep);
    std::error_code ec;
    fs::file_status status = fs::symlink_status(level, ec);
    if (fs::is_symlink(status)) {
      if (!fs::remove(level, ec)) return false;
      status = fs::file_status(fs::file_type::not_found);
    }
    if (fs::is_directory(status)) continue;
    if (fs::exists(status)) return false;
    fs::create_directory(level, ec);
    // Whatever happened meanwhile, only a real folder will do.
    if (!fs::is_directory(fs::symlink_status(level, ec))) return false;
  }
  return true;
}

void DeleteTree(const std::string& folder) {
  if (folder.empty()) return;
  std::string dir = NormalizePath(folder, false);
  std::error_code ec;
  // A link is removed as a link; what it points to is not ours to delete.
  if (fs::is_symlink(dir, ec)) {
    fs::remove(dir, ec);
    return;
  }
  fs::directory_iterator it(dir, ec), end;
  if (ec) return;
  bool complete = true;
  for (; it != end; it.increment(ec)) {
    if (ec) {
      complete = false;
      break;
    }
    std::error_code sec;
    if (it->is_directory(sec) && !it->is_symlink(sec)) {
      DeleteTree(it->path().string());
    } else {
      // Read-only files go too, as they would after clearing the attribute.
      fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add |
                      fs::perm_options::nofollow, sec);
      fs::remove(it->path(), sec);
    }
  }
  if (complete) fs::remove(dir, ec);
}

bool DirExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::is_directory(WithNativeSeparators(path), ec);
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return fs::is_regular_file(WithNativeSeparators(path), ec);
}

bool RemoveFile(const std::string& path) {
  std::error_code ec;
  std::string p = WithNativeSeparators(path);
  if (path.empty() || fs::is_directory(fs::symlink_status(p, ec))) return false;
  return fs::remove(p, ec);
}

bool RemoveFileBelow(const std::string& root, const std::string& relative) {
  std::error_code ec;
  const fs::path base(NormalizePath(root, false));
  std::vector<fs::path> folders;
  fs::path at = base;
  size_t start = 0;
  for (size_t slash; (slash = relative.find('/', start)) != std::string::npos; start = slash + 1) {
    at /= relative.substr(start, slash - start);
    const fs::file_status status = fs::symlink_status(at, ec);
    if (ec || !fs::exists(status)) return true;  // nothing there to remove
    if (!fs::is_directory(status)) return false;  // a link or a file where a folder was
    folders.push_back(at);
  }
  at /= relative.substr(start);
  const fs::file_status status = fs::symlink_status(at, ec);
  if (fs::is_directory(status)) return false;
  if (fs::exists(status)) {
    // Read-only files go too, as they would after clearing the attribute.
    if (!fs::is_symlink(status))
      fs::permissions(at, fs::perms::owner_write, fs::perm_options::add, ec);
    if (!fs::remove(at, ec)) return false;
  }
  // Folders only go while empty: anything a player keeps there keeps its folder.
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    if (!fs::is_empty(*folder, ec) || ec || !fs::remove(*folder, ec)) break;
  }
  return true;
}

bool RemoveIfLink(const std::string& path) {
  std::error_code ec;
  const std::string p = WithNativeSeparators(path);
  if (p.empty() || !fs::is_symlink(fs::symlink_status(p, ec))) return true;
  return fs::remove(p, ec);
}

bool MoveFile(const std::string& from, const std::string& to) {
  std::string src = WithNativeSeparators(from), dst = WithNativeSeparators(to);
  std::error_code ec;
  if (src.empty() || dst.empty()) return false;
  // A link would arrive as a link, pointing wherever it pointed: only files move.
  if (fs::is_symlink(fs::symlink_status(src, ec))) return false;
  fs::rename(src, dst, ec);
  if (!ec) return true;
  if (ec != std::errc::cross_device_link) return false;
  // Another volume: copy, and only then let go of the source.
  if (!CopyFile(src, dst)) return false;
  fs::remove(src, ec);
  return true;
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::string src = WithNativeSeparators(from), dst = WithNativeSeparators(to);
  if (src.empty() || dst.empty()) return false;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(src, ec))) return false;
  // A name of our own beside the target, created exclusively (copy_file without
  // overwriting refuses an existing name, a planted link included), then renamed over
  // the target: the rename replaces a link there instead of following it.
  const std::string temp = dst + ".vlm-copy";
  if (!RemoveIfLink(temp)) return false;
  fs::remove(temp, ec);
  if (!fs::copy_file(src, temp, fs::copy_options::none, ec) || ec) {
    fs::remove(temp, ec);
    return false;
  }
  fs::rename(temp, dst, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return false;
  }
  return true;
}

int64_t FileSize(const std::string& path) {
  std::error_code ec;
  std::string p = WithNativeSeparators(path);
  if (!fs::is_regular_file(p, ec)) return -1;
  auto size = fs::file_size(p, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

int ListFilesRecursive(const std::string& folder, const std::vector<std::string>& excluded,
                       std::vector<std::string>& out) {
  if (folder.empty() || !ListRecursive(NormalizePath(folder, true), excluded, out)) return -1;
  return static_cast<int>(out.size());
}

int ListSubdirs(const std::string& folder, std::vector<std::string>& out) {
  out.clear();
  Entries e;
  if (folder.empty() || !ListFolder(NormalizePath(folder, true), e)) return -1;
  out = std::move(e.dirs);
  return static_cast<int>(out.size());
}

bool ReadFileToString(const std::string& path, std::string& out) {
  std::string p = WithNativeSeparators(path);
  std::error_code ec;
  if (p.empty() || fs::is_directory(p, ec)) return false;
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::string data;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) data.append(buf, in.gcount());
  if (in.bad()) return false;
  out = std::move(data);
  return true;
}

bool WriteStringToFile(const std::string& path, const std::string& text) {
  if (!RemoveIfLink(path)) return false;
  std::ofstream outf(WithNativeSeparators(path), std::ios::binary | std::ios::trunc);
  if (!outf) return false;
  outf.write(text.data(), static_cast<std::streamsize>(text.size()));
  outf.close();
  return !outf.fail();
}

bool WriteFileAtomic(const std::string& path, const std::string& text) {
  return platform::ReplaceFileContents(WithNativeSeparators(path), text);
}

void RunProgram(const std::string& executable, const std::string& parameters,
                const std::string& working_folder) {
  if (executable.empty()) return;
  int64_t pid = platform::StartProcess(executable, platform::SplitCommandLine(parameters),
                                       working_folder);
  platform::ForgetProcess(pid);
}

}  // namespace vlm::util

namespace vlm::util {

int SplitString(const std::string& text, const std::string& delimiters,
                std::vector<std::string>& out) {
  out.clear();
  if (text.empty() || delimiters.empty()) return 0;
  size_t start = 0;
  for (;;) {
    size_t cut = text.find_first_of(delimiters, start);
    if (cut == std::string::npos) {
      // A delimiter at the very end leaves no empty last piece.
      if (start < text.size()) out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, cut - start));
    start = cut + delimiters.size();
    if (start >= text.size()) break;
  }
  return static_cast<int>(out.size());
}

}  // namespace vlm::util
