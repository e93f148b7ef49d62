// Window messages between processes. Every marked window owns a listening Unix socket
// "<handle>.port" in the runtime folder; each of its markers is a symlink
// "<marker>@<handle>" to that socket, so others find it by listing the folder. One
// connection carries one message: a fixed header, the payload, then the 8-byte answer.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/platform.h"

namespace vlm::platform {
namespace {

constexpr uint32_t kMagic = 0x504D4C56;  // "VLMP"
constexpr uint32_t kFlagPost = 1;
constexpr uint32_t kMaxPayload = 16u << 20;
// A peer that connects and then stalls must not hold the listener for long.
constexpr int kReadTimeoutMs = 2000;

struct FrameHeader {
  uint32_t magic;
  uint32_t flags;
  uint32_t msg;
  uint32_t payload_size;
  uint64_t wparam;
  int64_t lparam;
};
static_assert(sizeof(FrameHeader) == 32);

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Waits for `events` on a non-blocking socket until the deadline.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, RemainingMs(deadline));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool WriteAll(int fd, const void* data, size_t size, Clock::time_point deadline) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLOUT, deadline))
      continue;
    return false;
  }
  return true;
}

// Returns the bytes read: `size` on success, less on end of stream, error or timeout.
size_t ReadAll(int fd, void* data, size_t size, Clock::time_point deadline) {
  char* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = recv(fd, p + done, size - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLIN, deadline)) continue;
    break;
  }
  return done;
}

std::string PortName(WindowHandle handle) { return std::to_string(handle) + ".port"; }

// The address of socket `name` in `dir`. Socket addresses hold about 100 bytes; a
// deeper runtime folder is reached through our own descriptor of it in /proc.
class SocketAddress {
 public:
  SocketAddress(const std::string& dir, const std::string& name) {
    std::memset(&addr_, 0, sizeof addr_);
    addr_.sun_family = AF_UNIX;
    std::string path = dir + "/" + name;
    if (path.size() >= sizeof addr_.sun_path) {
      dir_fd_ = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (dir_fd_ < 0) return;
      path = "/proc/self/fd/" + std::to_string(dir_fd_) + "/" + name;
      if (path.size() >= sizeof addr_.sun_path) return;
    }
    std::memcpy(addr_.sun_path, path.c_str(), path.size() + 1);
    valid_ = true;
  }
  ~SocketAddress() {
    if (dir_fd_ >= 0) close(dir_fd_);
  }
  SocketAddress(const SocketAddress&) = delete;
  SocketAddress& operator=(const SocketAddress&) = delete;

  bool valid() const { return valid_; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t size() const { return sizeof addr_; }

 private:
  sockaddr_un addr_;
  int dir_fd_ = -1;
  bool valid_ = false;
};

enum class ConnectResult { kOk, kGone, kBusy };

// Connects to the window's socket. kGone means nobody listens there any more (the
// owner died or closed the port); kBusy means it exists but did not take us in time.
ConnectResult ConnectPort(const std::string& dir, WindowHandle handle, Clock::time_point deadline,
                          int& out_fd) {
  out_fd = -1;
  if (handle == 0 || dir.empty()) return ConnectResult::kGone;
  SocketAddress addr(dir, PortName(handle));
  if (!addr.valid()) return ConnectResult::kGone;
  for (;;) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return ConnectResult::kBusy;
    if (connect(fd, addr.get(), addr.size()) == 0) {
      out_fd = fd;
      return ConnectResult::kOk;
    }
    int err = errno;
    close(fd);
    if (err == ECONNREFUSED || err == ENOENT || err == ENOTSOCK) return ConnectResult::kGone;
    // A full backlog: the listener is alive but behind; try again shortly.
    if ((err == EAGAIN || err == EINTR) && RemainingMs(deadline) > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    return ConnectResult::kBusy;
  }
}

std::optional<int64_t> Exchange(WindowHandle window, const WindowMessage& message, bool post,
                                int timeout_ms) {
  if (message.payload.size() > kMaxPayload) return std::nullopt;
  auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  int fd;
  if (ConnectPort(RuntimeDir(), window, deadline, fd) != ConnectResult::kOk) return std::nullopt;
  FrameHeader h{kMagic,
                post ? kFlagPost : 0u,
                message.msg,
                static_cast<uint32_t>(message.payload.size()),
                message.wparam,
                message.lparam};
  std::optional<int64_t> result;
  int64_t answer = 0;
  bool sent = WriteAll(fd, &h, sizeof h, deadline) &&
              WriteAll(fd, message.payload.data(), message.payload.size(), deadline);
  // A post is complete once the frame sits in the connection: the listener takes
  // connections in order and reads the frame even after we have gone, so a busy
  // window never holds up the poster.
  if (sent && post)
    result = 0;
  else if (sent && ReadAll(fd, &answer, sizeof answer, deadline) == sizeof answer)
    result = answer;
  close(fd);
  return result;
}

std::atomic<uint32_t> g_port_counter{0};

// Lives as long as the listener thread, which may outlive the port object when the
// handler itself closes the port.
struct PortState {
  int listen_fd = -1;
  int wake_read = -1;
  int wake_write = -1;
  MessagePort::Handler handler;
  ~PortState() {
    for (int fd : {listen_fd, wake_read, wake_write})
      if (fd >= 0) close(fd);
  }
};

bool PeerIsSameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

// One connection being read: its frame arrives in pieces, each connection against a
// deadline of its own, so a peer that connects and stalls holds up nobody else.
struct Incoming {
  int fd = -1;
  Clock::time_point deadline;
  FrameHeader header{};
  size_t header_got = 0;
  std::string payload;
  size_t payload_got = 0;
};

// At most this many connections are read side by side; past it the one closest to its
// deadline gives way to the newcomer.
constexpr size_t kMaxIncoming = 256;

enum class ReadResult { kMore, kComplete, kDrop };

ReadResult ReadSome(Incoming& in) {
  for (;;) {
    char* at;
    size_t want;
    if (in.header_got < sizeof in.header) {
      at = reinterpret_cast<char*>(&in.header) + in.header_got;
      want = sizeof in.header - in.header_got;
    } else {
      want = std::min<size_t>(in.payload.size() - in.payload_got, 1u << 20);
      if (want == 0) return ReadResult::kComplete;
      at = in.payload.data() + in.payload_got;
    }
    ssize_t n = recv(in.fd, at, want, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadResult::kMore;
    if (n <= 0) return ReadResult::kDrop;  // a probe connects and closes without a frame
    if (in.header_got < sizeof in.header) {
      in.header_got += static_cast<size_t>(n);
      if (in.header_got == sizeof in.header) {
        if (in.header.magic != kMagic || in.header.payload_size > kMaxPayload)
          return ReadResult::kDrop;
        in.payload.resize(in.header.payload_size);
      }
    } else {
      in.payload_got += static_cast<size_t>(n);
    }
  }
}

void Deliver(PortState& state, Incoming& in) {
  WindowMessage m;
  m.msg = in.header.msg;
  m.wparam = in.header.wparam;
  m.lparam = in.header.lparam;
  m.payload = std::move(in.payload);
  bool post = (in.header.flags & kFlagPost) != 0;
  int64_t answer = 0;
  if (post) shutdown(in.fd, SHUT_RDWR);  // nobody waits for a post's answer
  try {
    answer = state.handler ? state.handler(m) : 0;
  } catch (...) {
    answer = 0;
  }
  if (!post) WriteAll(in.fd, &answer, sizeof answer, Clock::now() + std::chrono::milliseconds(kReadTimeoutMs));
}

void Listen(std::shared_ptr<PortState> state) {
  // Connections in the order they were taken in, which is the order posts are delivered.
  std::vector<Incoming> incoming;
  std::vector<pollfd> fds;
  for (;;) {
    int timeout = -1;
    for (const auto& in : incoming) {
      const int left = RemainingMs(in.deadline) + 1;
      timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    fds.assign({{state->listen_fd, POLLIN, 0}, {state->wake_read, POLLIN, 0}});
    for (const auto& in : incoming) fds.push_back({in.fd, POLLIN, 0});
    int r = poll(fds.data(), fds.size(), timeout);
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && fds[1].revents != 0) break;
    std::vector<Incoming> still;
    still.reserve(incoming.size() + 1);
    for (size_t i = 0; i < incoming.size(); ++i) {
      Incoming& in = incoming[i];
      ReadResult result = r > 0 && fds[i + 2].revents != 0 ? ReadSome(in) : ReadResult::kMore;
      if (result == ReadResult::kComplete) Deliver(*state, in);
      if (result == ReadResult::kMore && Clock::now() < in.deadline) {
        still.push_back(std::move(in));
      } else {
        close(in.fd);
      }
    }
    incoming.swap(still);
    if (r > 0 && (fds[0].revents & POLLIN)) {
      int fd = accept4(state->listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0 && !PeerIsSameUser(fd)) {
        close(fd);
        fd = -1;
      }
      if (fd >= 0) {
        if (incoming.size() >= kMaxIncoming) {
          close(incoming.front().fd);  // the oldest is the one closest to its deadline
          incoming.erase(incoming.begin());
        }
        Incoming in;
        in.fd = fd;
        in.deadline = Clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
        incoming.push_back(std::move(in));
      }
    }
  }
  for (const auto& in : incoming) close(in.fd);
}

class PosixMessagePort : public MessagePort {
 public:
  PosixMessagePort(WindowHandle handle, std::string dir, std::shared_ptr<PortState> state)
      : handle_(handle), dir_(std::move(dir)), state_(std::move(state)) {}

  ~PosixMessagePort() override {
    // Markers first, so nobody finds a window that is about to stop answering.
    for (const auto& link : links_) unlink(link.c_str());
    unlink((dir_ + "/" + PortName(handle_)).c_str());
    if (thread_.joinable()) {
      char byte = 1;
      ssize_t ignored = write(state_->wake_write, &byte, 1);
      (void)ignored;
      if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
      else
        thread_.join();
    }
  }

  WindowHandle handle() const override { return handle_; }

  bool AddMarker(const std::string& marker) {
    std::string link = dir_ + "/" + marker + "@" + std::to_string(handle_);
    unlink(link.c_str());  // a leftover of a dead process that had our handle
    if (symlink(PortName(handle_).c_str(), link.c_str()) != 0) return false;
    links_.push_back(link);
    return true;
  }

  void StartThread() { thread_ = std::thread(Listen, state_); }

 private:
  WindowHandle handle_;
  std::string dir_;
  std::shared_ptr<PortState> state_;
  std::vector<std::string> links_;
  std::thread thread_;
};

bool ValidMarker(const std::string& marker) {
  return !marker.empty() && marker != "." && marker != ".." &&
         marker.find('/') == std::string::npos;
}

bool ParseHandle(const std::string& text, WindowHandle& out) {
  if (text.empty() || text.size() > 20 ||
      text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  out = std::stoull(text);
  return out != 0;
}

}  // namespace

std::unique_ptr<MessagePort> MessagePort::Open(const std::vector<std::string>& markers,
                                               Handler handler) {
  for (const auto& m : markers)
    if (!ValidMarker(m)) return nullptr;
  std::string dir = RuntimeDir();
  if (dir.empty()) return nullptr;
  // Unique on this machine while the process lives: pids are not reused before then.
  WindowHandle handle = (static_cast<WindowHandle>(getpid()) << 20) |
                        ((g_port_counter.fetch_add(1) + 1) & 0xFFFFF);
  std::string path = dir + "/" + PortName(handle);
  SocketAddress addr(dir, PortName(handle));
  if (!addr.valid()) return nullptr;

  auto state = std::make_shared<PortState>();
  state->handler = std::move(handler);
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return nullptr;
  state->wake_read = pipe_fds[0];
  state->wake_write = pipe_fds[1];
  state->listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (state->listen_fd < 0) return nullptr;
  unlink(path.c_str());
  if (bind(state->listen_fd, addr.get(), addr.size()) != 0) return nullptr;
  chmod(path.c_str(), 0600);
  if (listen(state->listen_fd, 64) != 0) {
    unlink(path.c_str());
    return nullptr;
  }
  auto port = std::make_unique<PosixMessagePort>(handle, dir, state);
  port->StartThread();
  for (const auto& m : markers)
    if (!port->AddMarker(m)) return nullptr;  // the destructor removes what was made
  return port;
}

std::vector<WindowHandle> FindMarkedWindows(const std::string& marker) {
  std::vector<WindowHandle> result;
  if (!ValidMarker(marker)) return result;
  std::string dir = RuntimeDir();
  if (dir.empty()) return result;
  DIR* d = opendir(dir.c_str());
  if (!d) return result;
  std::string prefix = marker + "@";
  struct Found {
    timespec created;
    WindowHandle handle;
    std::string link;
  };
  std::vector<Found> found;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    WindowHandle handle;
    if (name.compare(0, prefix.size(), prefix) != 0 ||
        !ParseHandle(name.substr(prefix.size()), handle))
      continue;
    std::string link = dir + "/" + name;
    struct stat st {};
    if (lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    found.push_back({st.st_mtim, handle, link});
  }
  closedir(d);
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.created.tv_sec != b.created.tv_sec) return a.created.tv_sec < b.created.tv_sec;
    if (a.created.tv_nsec != b.created.tv_nsec) return a.created.tv_nsec < b.created.tv_nsec;
    return a.handle < b.handle;
  });
  for (const auto& f : found) {
    int fd;
    auto r = ConnectPort(dir, f.handle, Clock::now() + std::chrono::milliseconds(500), fd);
    if (r == ConnectResult::kOk) {
      close(fd);
      result.push_back(f.handle);
    } else if (r == ConnectResult::kGone) {
      // Left behind by a process that died without closing its port.
      unlink(f.link.c_str());
      std::string port = dir + "/" + PortName(f.handle);
      struct stat st {};
      if (lstat(port.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(port.c_str());
    } else {
      result.push_back(f.handle);  // alive but busy
    }
  }
  return result;
}

bool IsWindowAlive(WindowHandle window) {
  int fd;
  auto r = ConnectPort(RuntimeDir(), window, Clock::now() + std::chrono::milliseconds(500), fd);
  if (fd >= 0) close(fd);
  return r != ConnectResult::kGone;
}

std::optional<int64_t> SendWindowMessage(WindowHandle window, const WindowMessage& message,
                                         int timeout_ms) {
  return Exchange(window, message, false, timeout_ms);
}

bool PostWindowMessage(WindowHandle window, const WindowMessage& message) {
  return Exchange(window, message, true, 2000).has_value();
}

}  // namespace vlm::platform
