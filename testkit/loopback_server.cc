/*
 * Runs the shared listener: Start opens a loopback socket and an accept thread, AcceptLoop gives
 * each connection a thread that runs the subclass's Serve, and Stop tears all of it down.
 * connectionsLock_ guards the thread list and the set of open connection sockets. Finished threads
 * are joined only at Stop.
 */
#include "testkit/loopback_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testkit/loopback.h"

namespace vlm::testkit {

bool LoopbackServer::Start() {
  // Calling Start again while running changes nothing.
  if (listenFd_ >= 0) return true;
  int port = 0;
  listenFd_ = ListenOnLoopback(port);
  if (listenFd_ < 0) return false;
  port_ = port;
  stop_ = false;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void LoopbackServer::Stop() {
  if (listenFd_ < 0) return;
  stop_ = true;
  // The accept loop polls every 50 ms, so it sees stop_ and exits for the join.
  shutdown(listenFd_, SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
  close(listenFd_);
  listenFd_ = -1;
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(connectionsLock_);
    // Wakes connections that wait for their client or hold an answer back.
    for (int fd : openFds_) shutdown(fd, SHUT_RDWR);
    // Threads are joined outside the lock: each one takes it to drop its socket from openFds_ as
    // it ends.
    threads.swap(connections_);
  }
  for (auto& t : threads) t.join();
}

void LoopbackServer::AcceptLoop() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(connectionsLock_);
    if (stop_) {  // Stop has taken the list already: nobody would join this one
      close(fd);
      break;
    }
    openFds_.insert(fd);
    connections_.emplace_back([this, fd] {
      Serve(fd);
      {
        std::lock_guard<std::mutex> hold(connectionsLock_);
        openFds_.erase(fd);
      }
      close(fd);
    });
  }
}

}  // namespace vlm::testkit
