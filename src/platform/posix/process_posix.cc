#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "platform/posix/posix_files.h"

extern char** environ;

namespace vlm::platform {
namespace {

std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::string cwd = CurrentDir();
  return cwd.empty() ? path : cwd + "/" + path;
}

// A zombie still answers kill(pid, 0); the kernel's own view tells it apart.
bool IsZombie(int64_t pid) {
  std::string stat;
  if (!posix::ReadSmallFile("/proc/" + std::to_string(pid) + "/stat", stat)) return false;
  size_t close_paren = stat.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < stat.size() &&
         (stat[close_paren + 2] == 'Z' || stat[close_paren + 2] == 'X');
}

bool HasUrlScheme(const std::string& url, const char* scheme) {
  size_t n = std::char_traits<char>::length(scheme);
  if (url.size() <= n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  return true;
}

}  // namespace

int64_t StartProcess(const std::string& program, const std::vector<std::string>& args,
                     const std::string& working_dir) {
  if (program.empty()) return -1;
  // A relative program path means the caller's folder, as it would on Windows, not
  // the child's new working folder.
  std::string path = program.find('/') != std::string::npos ? Absolute(program) : program;
  std::vector<std::string> argv_storage;
  argv_storage.reserve(args.size() + 1);
  argv_storage.push_back(program);
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  bool ok = true;
  if (!working_dir.empty())
    ok = posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str()) == 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The child gets no descriptor of ours, whoever forgot close-on-exec.
  if (ok) ok = posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
#endif
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Its own session: the started program outlives us and our terminal.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

  pid_t pid = -1;
  if (ok) {
    int rc = path.find('/') != std::string::npos
                 ? posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ)
                 : posix_spawnp(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    if (rc != 0) pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return pid;
}

bool IsProcessAlive(int64_t pid) {
  if (pid <= 0) return false;
  int status;
  pid_t r = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
  if (r == pid) return false;  // our child, just ended and now reaped
  if (r == 0) return true;     // our child, still running
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  return !IsZombie(pid);
}

std::optional<int> WaitProcess(int64_t pid, int timeout_ms) {
  if (pid <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    pid_t r = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (r < 0 && !IsProcessAlive(pid)) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ForgetProcess(int64_t pid) {
  if (pid <= 0) return;
  // Nobody will ask about it again; collect its exit so it does not linger as a zombie.
  std::thread([pid] { waitpid(static_cast<pid_t>(pid), nullptr, 0); }).detach();
}

bool SelfDelete(const std::string& executable) {
  return !executable.empty() && unlink(executable.c_str()) == 0;
}

bool OpenUrl(const std::string& url) {
  // Addresses come from configuration and web pages: only web and mail links, so a
  // page cannot make us open local files or programs.
  if (!HasUrlScheme(url, "http://") && !HasUrlScheme(url, "https://") &&
      !HasUrlScheme(url, "mailto:"))
    return false;
  std::vector<std::string> command = SplitCommandLine(GetEnv("VLM_OPEN_URL_COMMAND"));
  if (command.empty()) command.push_back("xdg-open");
  std::vector<std::string> args(command.begin() + 1, command.end());
  args.push_back(url);
  int64_t pid = StartProcess(command[0], args);
  ForgetProcess(pid);
  return pid > 0;
}

}  // namespace vlm::platform
