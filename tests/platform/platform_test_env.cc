/*
 * Sets up one scratch root per test process for the platform tests and their helper processes. A
 * global gtest environment creates a fresh /tmp folder before any test, points the runtime,
 * autostart and font folder variables into it, and deletes it afterwards. The helpers make
 * numbered subfolders, wait for files, and start and kill helper processes.
 */
#include "platform_test_env.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/platform.h"

namespace vlm::platform::test {
namespace {

std::string g_root;

class PlatformEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char tmpl[] = "/tmp/vlm-plat-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    g_root = tmpl;
    setenv("VLM_RUNTIME_DIR", (g_root + "/run").c_str(), 1);
    setenv("VLM_AUTOSTART_DIR", (g_root + "/autostart").c_str(), 1);
    setenv("VLM_FONT_DIR", (g_root + "/fonts").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
  }
};

// Registering during static initialisation is what makes gtest run SetUp before the first test.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new PlatformEnvironment);

}  // namespace

const std::string& TestRoot() { return g_root; }

std::string MakeTempDir(const std::string& name) {
  // The counter is shared across names, so successive calls get suffixes 1, 2, 3 whatever the
  // name.
  static int counter = 0;
  std::string dir = g_root + "/" + name + std::to_string(++counter);
  std::filesystem::create_directories(dir);
  return dir;
}

bool WaitForFile(const std::string& path, std::string& content) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls every 5 ms for up to 20 seconds and returns as soon as the file can be opened.
  while (std::chrono::steady_clock::now() < give_up) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::stringstream ss;
      ss << in.rdbuf();
      content = ss.str();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

int64_t StartHelper(const std::vector<std::string>& args) {
  return StartProcess(VLM_PLATFORM_HELPER, args);
}

void KillAndReap(int64_t pid) {
  // A pid of -1 or 0 is skipped, so killing an already-killed RemoteWindow does nothing; waitpid
  // reaps the process before the caller goes on.
  if (pid <= 0) return;
  kill(static_cast<pid_t>(pid), SIGKILL);
  waitpid(static_cast<pid_t>(pid), nullptr, 0);
}

}  // namespace vlm::platform::test
