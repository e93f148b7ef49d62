#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace vlm::testkit {

// The listener the test servers share: a socket on 127.0.0.1 with a port the system
// picks, an accept thread, and one thread per connection running Serve. Stop wakes
// every connection (its socket is shut down) and joins them all; the base closes a
// connection's socket when Serve returns.
class LoopbackServer {
 public:
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool Start();
  // A subclass calls it in its own destructor: Serve must not outlive the subclass.
  void Stop();
  int port() const { return port_; }

 protected:
  LoopbackServer() = default;
  virtual ~LoopbackServer() = default;

  // Answers one connection until it ends; runs on a thread of its own.
  virtual void Serve(int fd) = 0;
  bool stopping() const { return stop_; }

 private:
  void AcceptLoop();

  int listenFd_ = -1;
  int port_ = -1;
  std::atomic<bool> stop_{false};
  std::thread acceptThread_;
  std::mutex connectionsLock_;
  std::vector<std::thread> connections_;
  std::set<int> openFds_;
};

}  // namespace vlm::testkit
