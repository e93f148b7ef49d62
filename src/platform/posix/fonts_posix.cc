#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/posix_files.h"

namespace vlm::platform {
namespace {

// Font names come from our own resources and lists, but never let one leave the folder.
bool ValidFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

bool InstallFont(const std::string& file_name, std::span<const uint8_t> bytes) {
  if (!ValidFileName(file_name)) return false;
  std::string dir = UserFontDir();
  if (!posix::EnsureDir(dir, 0755, false)) return false;
  std::string path = dir + "/" + file_name;
  std::string data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string existing;
  // Unchanged fonts are not rewritten: a new modification time makes font caches rescan.
  if (posix::ReadSmallFile(path, existing) && existing == data) return true;
  return posix::WriteFileReplacing(path, data, 0644);
}

bool UninstallFont(const std::string& file_name) {
  if (!ValidFileName(file_name)) return false;
  std::string path = UserFontDir() + "/" + file_name;
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool IsFontInstalled(const std::string& file_name) {
  if (!ValidFileName(file_name)) return false;
  struct stat st {};
  std::string path = UserFontDir() + "/" + file_name;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace vlm::platform
