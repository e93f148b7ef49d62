#pragma once

// Drives a real launcher on a real X display (Xvfb) through its automation channel (the
// settings tests; the window tests share launcher_driver.h).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vlm::ui::testing {

// Starts `argv` with exactly `env`; both output streams go to `log` (or nowhere).
inline pid_t SpawnProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                          const std::string& log = "/dev/null") {
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (posix_spawn(&pid, a[0], &actions, nullptr, a.data(), e.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits up to `limit` for the process to end; its exit code, or -1.
inline int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
  using namespace std::chrono_literals;
  for (auto waited = 0ms; waited < limit; waited += 50ms) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

inline bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  using namespace std::chrono_literals;
  for (auto waited = 0ms; waited < limit; waited += 50ms) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// A private X server on the first free display from :91 on.
class XvfbDisplay {
 public:
  XvfbDisplay() {
    namespace fs = std::filesystem;
    using namespace std::chrono_literals;
    for (int n = 91; n < 140 && pid_ < 0; ++n) {
      std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") || fs::exists(socket)) continue;
      pid_t pid = SpawnProcess({"/usr/bin/Xvfb", ":" + std::to_string(n), "-screen", "0", "1600x1000x24", "-nolisten",
                                "tcp"},
                               {"PATH=/usr/bin:/bin"});
      for (int i = 0; i < 100 && !fs::exists(socket); ++i) std::this_thread::sleep_for(50ms);
      if (fs::exists(socket)) {
        pid_ = pid;
        display_ = ":" + std::to_string(n);
      } else if (pid > 0) {
        kill(pid, SIGTERM);
        WaitExit(pid, 2000ms);
      }
    }
  }
  ~XvfbDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      WaitExit(pid_, std::chrono::seconds(5));
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// One request on the automation socket, one answer line ("" when nobody answers).
inline std::string AskLauncher(const std::string& socketPath, const std::string& request) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", socketPath.c_str());
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return {};
  }
  std::string line = request + "\n";
  (void)!write(fd, line.data(), line.size());
  std::string answer;
  char buf[8192];
  timeval tv{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  while (answer.empty() || answer.back() != '\n') {
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return answer;
}

}  // namespace vlm::ui::testing
