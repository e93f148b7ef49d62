/*
 * Runs a real child for end-to-end tests and collects everything it writes to stdout and stderr.
 * Start forks with both streams joined to one pipe, whose read end the parent keeps non-blocking.
 * Drain appends whatever is waiting to output_. Wait polls waitpid between drains, so a chatty
 * child never stalls on a full pipe. The destructor kills and reaps any child not yet waited for.
 * RunProcess chains these calls.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace vlm::test {

ChildProcess::~ChildProcess() {
  // A set exit_code_ means the child was already reaped, so only an unfinished child is killed.
  if (pid_ > 0 && !exit_code_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, const std::string& cwd) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  pid_ = ::fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    for (const auto& [k, v] : env) {
      if (v.empty())
        ::unsetenv(k.c_str());
      else
        ::setenv(k.c_str(), v.c_str(), 1);
    }
    // A failed chdir exits with 127, the same code as a failed exec.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  out_fd_ = fds[0];
  ::fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  return true;
}

void ChildProcess::Drain(int timeout_ms) {
  if (out_fd_ < 0) return;
  pollfd p{out_fd_, POLLIN, 0};
  // Waits up to timeout_ms for data; a timeout of 0 only checks.
  if (::poll(&p, 1, timeout_ms) <= 0) return;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n > 0) {
      output_.append(buf, n);
      continue;
    }
    // Zero means end of file: every write end has closed, so the descriptor is released.
    if (n == 0) {
      ::close(out_fd_);
      out_fd_ = -1;
    }
    break;
  }
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exit_code_) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    Drain(20);
  }
  Drain(0);
  return exit_code_;
}

void ChildProcess::Kill(int signal) {
  if (pid_ > 0 && !exit_code_) ::kill(pid_, signal);
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (output_.find(text) == std::string::npos) {
    // out_fd_ < 0 means the output has ended, so waiting longer cannot bring the text.
    if (std::chrono::steady_clock::now() >= deadline || out_fd_ < 0) return output_.find(text) != std::string::npos;
    Drain(50);
  }
  return true;
}

const std::string& ChildProcess::output() {
  Drain(0);
  return output_;
}

std::pair<int, std::string> RunProcess(const std::string& program,
                                       const std::vector<std::string>& args,
                                       const std::map<std::string, std::string>& env,
                                       std::chrono::milliseconds timeout) {
  ChildProcess child;
  if (!child.Start(program, args, env)) return {-1, {}};
  auto code = child.Wait(timeout);
  // On a time-out the child is killed and reaped within 5 s, and the result is -1 with whatever
  // output was captured.
  if (!code) {
    child.Kill(SIGKILL);
    child.Wait(std::chrono::seconds(5));
    return {-1, child.output()};
  }
  return {*code, child.output()};
}

}  // namespace vlm::test
