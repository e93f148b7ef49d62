#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/platform.h"

namespace vlm::platform {
namespace {

bool ValidName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

int OpenLockFile(const std::string& name) {
  if (!ValidName(name)) return -1;
  std::string dir = RuntimeDir();
  if (dir.empty()) return -1;
  std::string path = dir + "/" + name + ".lock";
  return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// The lock file is never removed: unlinking it while another process opens it would
// let two holders lock two different files.
class PosixInstanceLock : public InstanceLock {
 public:
  explicit PosixInstanceLock(int fd) : fd_(fd) {}
  ~PosixInstanceLock() override {
    flock(fd_, LOCK_UN);
    close(fd_);
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::TryAcquire(const std::string& name) {
  int fd = OpenLockFile(name);
  if (fd < 0) return nullptr;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<PosixInstanceLock>(fd);
}

bool IsInstanceHeld(const std::string& name) {
  int fd = OpenLockFile(name);
  if (fd < 0) return false;
  // A shared probe: it fails exactly when someone holds the exclusive lock, and two
  // probes at the same moment do not see each other as holders.
  bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
  if (!held) flock(fd, LOCK_UN);
  close(fd);
  return held;
}

}  // namespace vlm::platform
