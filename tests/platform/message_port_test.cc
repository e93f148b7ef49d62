#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/platform.h"
#include "platform_test_env.h"

namespace vlm::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A message port in a helper process; messages as the helper documents them.
class RemoteWindow {
 public:
  explicit RemoteWindow(const std::string& marker) {
    dir_ = test::MakeTempDir("port");
    pid_ = test::StartHelper({"port", marker, dir_ + "/ready", dir_});
    std::string text;
    if (pid_ > 0 && test::WaitForFile(dir_ + "/ready", text)) handle_ = std::stoull(text);
  }
  ~RemoteWindow() { Kill(); }
  void Kill() {
    test::KillAndReap(pid_);
    pid_ = -1;
  }
  void OpenGate() { std::ofstream(dir_ + "/gate") << "open"; }
  WindowHandle handle() const { return handle_; }
  int64_t pid() const { return pid_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  int64_t pid_ = -1;
  WindowHandle handle_ = 0;
};

std::vector<std::string> RuntimeEntries(const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(RuntimeDir())) {
    std::string name = e.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) out.push_back(name);
  }
  return out;
}

TEST(MessagePortTest, SendWaitsForTheAnswerOfAnotherProcess) {
  RemoteWindow remote("send_marker");
  ASSERT_NE(remote.handle(), 0u);
  EXPECT_EQ(FindMarkedWindows("send_marker"), std::vector<WindowHandle>{remote.handle()});
  EXPECT_TRUE(IsWindowAlive(remote.handle()));
  EXPECT_EQ(SendWindowMessage(remote.handle(), {1, 40, 2, {}}), 42);
  EXPECT_EQ(SendWindowMessage(remote.handle(), {1, 0, -7, {}}), -7);
  // A copy-data record the size of the game's notification crosses intact.
  std::string record(2696, '\0');
  record[0] = 'T';
  EXPECT_EQ(SendWindowMessage(remote.handle(), {kMsgCopyData, 0, 0, record}), 2696);
  EXPECT_EQ(SendWindowMessage(remote.handle(), {99, 0, 0, {}}), 0);
}

TEST(MessagePortTest, PostReturnsBeforeTheHandlerFinishes) {
  RemoteWindow remote("post_marker");
  ASSERT_NE(remote.handle(), 0u);
  std::string payload("bytes\0with nul", 14);
  ASSERT_TRUE(PostWindowMessage(remote.handle(), {2, 0, 0, payload}));
  // Message 4 blocks in the handler until the gate opens; the post must not wait for it.
  ASSERT_TRUE(PostWindowMessage(remote.handle(), {4, 0, 0, {}}));
  // While the handler is blocked a send cannot get its answer in time...
  EXPECT_EQ(SendWindowMessage(remote.handle(), {3, 0, 0, {}}, 200), std::nullopt);
  // ...but posting does not even wait for the busy window.
  ASSERT_TRUE(PostWindowMessage(remote.handle(), {2, 0, 0, payload}));
  remote.OpenGate();
  // Messages are handled in arrival order: all three posts before this query.
  EXPECT_EQ(SendWindowMessage(remote.handle(), {3, 0, 0, {}}), 3);
  std::string received;
  ASSERT_TRUE(test::WaitForFile(remote.dir() + "/post", received));
  EXPECT_EQ(received, payload);
}

TEST(MessagePortTest, WindowsOfADeadProcessAreGoneAndTheirMarkersRemoved) {
  RemoteWindow remote("stale_marker");
  ASSERT_NE(remote.handle(), 0u);
  WindowHandle handle = remote.handle();
  ASSERT_EQ(RuntimeEntries("stale_marker@").size(), 1u);
  remote.Kill();  // no chance to clean up
  EXPECT_FALSE(IsWindowAlive(handle));
  EXPECT_EQ(SendWindowMessage(handle, {1, 1, 1, {}}), std::nullopt);
  EXPECT_FALSE(PostWindowMessage(handle, {1, 1, 1, {}}));
  EXPECT_TRUE(FindMarkedWindows("stale_marker").empty());
  EXPECT_TRUE(RuntimeEntries("stale_marker@").empty());
  EXPECT_TRUE(RuntimeEntries(std::to_string(handle) + ".port").empty());
}

TEST(MessagePortTest, FindListsOldestFirstAcrossProcesses) {
  auto first = MessagePort::Open({"order_marker"}, [](const WindowMessage&) { return 1; });
  ASSERT_NE(first, nullptr);
  // File times may be coarse; keep the windows apart so their age is clear.
  std::this_thread::sleep_for(30ms);
  RemoteWindow remote("order_marker");
  ASSERT_NE(remote.handle(), 0u);
  std::this_thread::sleep_for(30ms);
  auto third = MessagePort::Open({"order_marker"}, [](const WindowMessage&) { return 3; });
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(FindMarkedWindows("order_marker"),
            (std::vector<WindowHandle>{first->handle(), remote.handle(), third->handle()}));
}

TEST(MessagePortTest, MarkersAreExactAndAWindowMayHaveSeveral) {
  auto port = MessagePort::Open({"_VLM_GAME_JAPAN", "UnityWndClass"},
                                [](const WindowMessage& m) { return m.msg == 2532 ? 2532 : 0; });
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(FindMarkedWindows("_VLM_GAME_JAPAN"), std::vector<WindowHandle>{port->handle()});
  EXPECT_EQ(FindMarkedWindows("UnityWndClass"), std::vector<WindowHandle>{port->handle()});
  EXPECT_TRUE(FindMarkedWindows("_VLM_GAME").empty());
  EXPECT_TRUE(FindMarkedWindows("_VLM_GAME_JAPAN@").empty());
  // Within one process too: the handler runs on the port's own thread.
  EXPECT_EQ(SendWindowMessage(port->handle(), {2532, 0, 0, {}}), 2532);
}

TEST(MessagePortTest, ClosingThePortRemovesItsFilesAndStopsAnswering) {
  std::atomic<int> handled{0};
  auto port = MessagePort::Open({"close_marker"}, [&](const WindowMessage&) { return ++handled; });
  ASSERT_NE(port, nullptr);
  WindowHandle handle = port->handle();
  std::string socket_path = RuntimeDir() + "/" + std::to_string(handle) + ".port";
  struct stat st {};
  ASSERT_EQ(stat(socket_path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(PostWindowMessage(handle, {7, 0, 0, {}}));
  port.reset();
  EXPECT_TRUE(RuntimeEntries("close_marker@").empty());
  EXPECT_NE(stat(socket_path.c_str(), &st), 0);
  EXPECT_FALSE(IsWindowAlive(handle));
  EXPECT_EQ(SendWindowMessage(handle, {7, 0, 0, {}}), std::nullopt);
}

TEST(MessagePortTest, HandlesAreUniqueAndUnknownOnesAreDead) {
  auto a = MessagePort::Open({"uniq"}, nullptr);
  auto b = MessagePort::Open({"uniq"}, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a->handle(), b->handle());
  EXPECT_FALSE(IsWindowAlive(0));
  EXPECT_FALSE(IsWindowAlive(123456789));
  EXPECT_EQ(MessagePort::Open({"bad/marker"}, nullptr), nullptr);
}

}  // namespace
}  // namespace vlm::platform

namespace vlm::platform {
namespace {

TEST(MessagePortTest, WorksInARuntimeFolderDeeperThanASocketAddress) {
  std::string deep = test::TestRoot() + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  std::string old = GetEnv("VLM_RUNTIME_DIR");
  setenv("VLM_RUNTIME_DIR", deep.c_str(), 1);
  {
    auto port = MessagePort::Open({"deep"}, [](const WindowMessage& m) { return m.lparam * 2; });
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(FindMarkedWindows("deep"), std::vector<WindowHandle>{port->handle()});
    EXPECT_EQ(SendWindowMessage(port->handle(), {1, 0, 21, {}}), 42);
  }
  EXPECT_TRUE(std::filesystem::is_empty(deep));
  setenv("VLM_RUNTIME_DIR", old.c_str(), 1);
}

}  // namespace
}  // namespace vlm::platform

namespace vlm::platform {
namespace {

// A peer that connects and then says nothing (or half a frame) is read side by side
// with everyone else: sixty of them, each allowed two seconds, used to hold a real
// query back for two minutes.
TEST(MessagePortTest, StalledConnectionsDoNotHoldUpOthers) {
  std::atomic<int> posts{0};
  auto port = MessagePort::Open({"stalled"}, [&](const WindowMessage& m) {
    if (m.msg == 2) ++posts;
    return m.lparam + 1;
  });
  ASSERT_NE(port, nullptr);
  const std::string path = RuntimeDir() + "/" + std::to_string(port->handle()) + ".port";
  std::vector<int> stalled;
  for (int i = 0; i < 60; ++i) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    if (i % 2) {
      const char half[7] = {'V', 'L', 'M', 'P', 0, 0, 0};  // the start of a header, no more
      ASSERT_EQ(send(fd, half, sizeof half, MSG_NOSIGNAL), 7);
    }
    stalled.push_back(fd);
  }
  // Generous for a loaded machine, far below what sixty stalls in a row took.
  EXPECT_EQ(SendWindowMessage(port->handle(), {1, 0, 41, {}}, 15000), 42);
  EXPECT_TRUE(PostWindowMessage(port->handle(), {2, 0, 0, {}}));
  EXPECT_EQ(SendWindowMessage(port->handle(), {1, 0, 9, {}}, 15000), 10);
  EXPECT_EQ(posts.load(), 1);
  // Each stalled connection is let go at its own deadline: the peer sees the end.
  for (int fd : stalled) {
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 30000), 1);
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0);
    close(fd);
  }
}

}  // namespace
}  // namespace vlm::platform
