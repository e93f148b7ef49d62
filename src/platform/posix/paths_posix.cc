/*
 * Resolves the folders the program uses on POSIX systems: each public getter takes its own VLM_*
 * environment override first, then an XDG variable only when it holds an absolute path, then a
 * place below the home folder or /tmp. RuntimeDir also creates its folder as a private 0700 folder
 * through posix::EnsureDir and returns empty when that fails.
 */
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/posix_files.h"

namespace vlm::platform {
namespace {

std::string HomeDir() {
  std::string home = GetEnv("HOME");
  if (!home.empty()) return home;
  // Falls back to the password database when HOME is unset or empty; pw_dir is checked because it
  // may be null.
  if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string XdgDir(const char* var, const char* fallback_below_home) {
  std::string dir = GetEnv(var);
  // The base-directory rules ignore relative values.
  if (!dir.empty() && dir[0] == '/') return dir;
  return HomeDir() + "/" + fallback_below_home;
}

}  // namespace

std::string GetEnv(const char* name) {
  const char* v = getenv(name);
  return v ? std::string(v) : std::string();
}

std::string RuntimeDir() {
  std::string dir = GetEnv("VLM_RUNTIME_DIR");
  if (dir.empty()) {
    std::string xdg = GetEnv("XDG_RUNTIME_DIR");
    // For example uid 1000 with no usable XDG_RUNTIME_DIR gives /tmp/vlm-1000; a relative XDG
    // value counts as unusable.
    dir = !xdg.empty() && xdg[0] == '/' ? xdg + "/vlm" : "/tmp/vlm-" + std::to_string(getuid());
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Locks and sockets live here; nobody else may create or replace them.
  if (!posix::EnsureDir(dir, 0700, true)) return {};
  return dir;
}

std::string AutostartDir() {
  std::string dir = GetEnv("VLM_AUTOSTART_DIR");
  return dir.empty() ? XdgDir("XDG_CONFIG_HOME", ".config") + "/autostart" : dir;
}

std::string UserFontDir() {
  std::string dir = GetEnv("VLM_FONT_DIR");
  return dir.empty() ? XdgDir("XDG_DATA_HOME", ".local/share") + "/fonts" : dir;
}

std::string ExecutablePath() {
  std::vector<char> buf(PATH_MAX + 1);
  // One byte is kept spare, and readlink does not terminate the buffer, so n alone sets the
  // string's length.
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  return std::string(buf.data(), static_cast<size_t>(n));
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool SetCurrentDir(const std::string& dir) { return !dir.empty() && chdir(dir.c_str()) == 0; }

std::string CurrentDir() {
  std::vector<char> buf(PATH_MAX + 1);
  if (!getcwd(buf.data(), buf.size())) return {};
  return buf.data();
}

}  // namespace vlm::platform
