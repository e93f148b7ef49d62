#pragma once

#include <string>
#include <vector>

namespace vlm::testkit {

// A private folder under $TMPDIR for one fixture, removed with its content at destruction.
class FixtureDir {
 public:
  explicit FixtureDir(const std::string& prefix = "vlm-fixture");
  ~FixtureDir();
  FixtureDir(const FixtureDir&) = delete;
  FixtureDir& operator=(const FixtureDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  // Keeps the folder after destruction (for looking at a failed run).
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

// A TCP port on 127.0.0.1 that nobody listens on right now.
int FreePort();
// Waits until 127.0.0.1:`port` accepts a connection; false after `timeout_ms`.
bool WaitForPort(int port, int timeout_ms);
// Runs a program to its end with output discarded; returns its exit code (-1 if it could
// not run).
int RunQuiet(const std::string& program, const std::vector<std::string>& args);

}  // namespace vlm::testkit
