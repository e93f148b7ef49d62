// Usage:
//   platform_test_helper lock <name> <ready-file>
//       holds the instance lock <name>, writes <ready-file>, then waits to be killed.
//   platform_test_helper port <marker> <ready-file> <dir>
//       opens a message port marked <marker>, writes its handle to <ready-file> and
//       answers messages (see Handle below) until message 99 arrives.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace {

using vlm::platform::WindowMessage;

bool WriteFile(const std::string& path, const std::string& text) {
  std::string tmp = path + ".part";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << text;
    if (!out) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::atomic<bool> g_quit{false};
std::atomic<int> g_posts{0};

// 1: answer wparam + lparam.  2: count a post, remember its payload in <dir>/post.
// 3: answer how many posts arrived.  4: wait until <dir>/gate exists, then count it.
// kMsgCopyData: answer the payload size.  99: quit.  Others: -1.
int64_t Handle(const std::string& dir, const WindowMessage& m) {
  switch (m.msg) {
    case 1:
      return static_cast<int64_t>(m.wparam) + m.lparam;
    case 2:
      WriteFile(dir + "/post", m.payload);
      ++g_posts;
      return 0;
    case 3:
      return g_posts.load();
    case 4:
      while (!Exists(dir + "/gate")) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++g_posts;
      return 0;
    case vlm::platform::kMsgCopyData:
      return static_cast<int64_t>(m.payload.size());
    case 99:
      g_quit = true;
      return 0;
    default:
      return -1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  std::string mode = argv[1];
  if (mode == "lock") {
    auto lock = vlm::platform::InstanceLock::TryAcquire(argv[2]);
    if (!lock) return 3;
    WriteFile(argv[3], "locked");
    for (;;) pause();
  }
  if (mode == "port" && argc >= 5) {
    std::string dir = argv[4];
    auto port = vlm::platform::MessagePort::Open(
        {argv[2]}, [dir](const WindowMessage& m) { return Handle(dir, m); });
    if (!port) return 4;
    WriteFile(argv[3], std::to_string(port->handle()));
    while (!g_quit) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
  }
  return 2;
}
