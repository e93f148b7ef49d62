#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vlm::test {

// A real child process with its standard output captured, for end-to-end tests.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // `env` entries are added to (or, with an empty value, removed from) this process's
  // environment.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env = {}, const std::string& cwd = {});
  // Exit code, or nullopt when it has not ended within `timeout` (it keeps running).
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  void Kill(int signal);
  // Reads output until `text` appears or `timeout` passes.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);
  const std::string& output();
  pid_t pid() const { return pid_; }

 private:
  void Drain(int timeout_ms);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string output_;
  std::optional<int> exit_code_;
};

// Runs to the end and returns {exit code, output}; exit code -1 on a time-out.
std::pair<int, std::string> RunProcess(const std::string& program,
                                       const std::vector<std::string>& args,
                                       const std::map<std::string, std::string>& env = {},
                                       std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace vlm::test
