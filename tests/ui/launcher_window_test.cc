// The real launcher on a real X display: started the normal way in a folder of its own,
// it shows the main window built from the embedded skin package, and closes on a click.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid, a[0], &actions, nullptr, a.data(), e.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits up to `limit` for the process to end; its exit code, or -1.
int WaitExit(pid_t pid, std::chrono::milliseconds limit) {
  for (auto waited = 0ms; waited < limit; waited += 50ms) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

class Xvfb {
 public:
  Xvfb() {
    for (int n = 91; n < 130 && pid_ < 0; ++n) {
      if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") || fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
        continue;
      pid_t pid = Spawn({"/usr/bin/Xvfb", ":" + std::to_string(n), "-screen", "0", "1600x900x24", "-nolisten", "tcp"},
                        {"PATH=/usr/bin:/bin"});
      for (int i = 0; i < 100 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)); ++i)
        std::this_thread::sleep_for(50ms);
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
        pid_ = pid;
        display_ = ":" + std::to_string(n);
      } else if (pid > 0) {
        kill(pid, SIGTERM);
        WaitExit(pid, 2000ms);
      }
    }
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      WaitExit(pid_, 5000ms);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

class LauncherWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(xvfb_.display().empty()) << "no free display for Xvfb";
    dir_ = fs::temp_directory_path() / ("vlm-launcher-ui-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    for (const char* d : {"app", "runtime", "fonts", "autostart", "home"}) fs::create_directories(dir_ / d);
    fs::copy_file(VLM_LAUNCHER_PATH, dir_ / "app" / "launcher");
    socket_ = (dir_ / "automation.sock").string();
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      WaitExit(pid_, 5000ms);
    }
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void Start() {
    std::vector<std::string> env = {
        "DISPLAY=" + xvfb_.display(),
        "PATH=/usr/bin:/bin",
        "HOME=" + (dir_ / "home").string(),
        "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
        "VLM_RUNTIME_DIR=" + (dir_ / "runtime").string(),
        "VLM_FONT_DIR=" + (dir_ / "fonts").string(),
        "VLM_AUTOSTART_DIR=" + (dir_ / "autostart").string(),
        "VLM_AUTOMATION_SOCKET=" + socket_,
        "VLM_OPEN_URL_COMMAND=/bin/true",
    };
    pid_ = Spawn({(dir_ / "app" / "launcher").string()}, env);
    ASSERT_GT(pid_, 0);
    for (int i = 0; i < 300 && !fs::exists(socket_); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(socket_)) << "the launcher opened no automation channel";
  }

  // One request, one answer line.
  std::string Ask(const std::string& request) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", socket_.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      close(fd);
      return {};
    }
    std::string line = request + "\n";
    (void)!write(fd, line.data(), line.size());
    std::string answer;
    char buf[4096];
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    while (answer.empty() || answer.back() != '\n') {
      ssize_t n = read(fd, buf, sizeof(buf));
      if (n <= 0) break;
      answer.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return answer;
  }

  Xvfb xvfb_;
  fs::path dir_;
  std::string socket_;
  pid_t pid_ = -1;
};

TEST_F(LauncherWindowTest, NormalStartShowsTheMainWindowFromTheEmbeddedSkin) {
  Start();
  std::string windows;
  for (int i = 0; i < 100; ++i) {
    windows = Ask(R"({"cmd":"windows"})");
    if (windows.find("\"class\":\"Launcher\"") != std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_NE(windows.find("\"class\":\"Launcher\""), std::string::npos) << windows;
  EXPECT_NE(windows.find("\"visible\":true"), std::string::npos) << windows;
  EXPECT_NE(windows.find(",1340,750]"), std::string::npos) << windows;

  std::string controls = Ask(R"({"cmd":"controls","window":"Launcher"})");
  for (const char* expected : {R"("name":"wnd_title","rect")", R"("text":"VELMORA")", R"("name":"btn_game")",
                               R"("name":"jump_links")", R"("text":"Beyond the twin moons,\nyour legend awaits")"})
    EXPECT_NE(controls.find(expected), std::string::npos) << expected << " in " << controls;

  fs::path shot = dir_ / "main.png";
  EXPECT_NE(Ask(R"({"cmd":"screenshot","window":"Launcher","path":")" + shot.string() + "\"}").find("\"ok\":true"),
            std::string::npos);
  EXPECT_GT(fs::file_size(shot), 10000u);

  // Boxes the offline pipeline may have raised go first.
  for (int i = 0; i < 5 && Ask(R"({"cmd":"windows"})").find("MsgBox") != std::string::npos; ++i) {
    Ask(R"({"cmd":"key","window":"MsgBox","key":"Escape"})");
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_NE(Ask(R"({"cmd":"click","window":"Launcher","name":"btn_close"})").find("\"ok\":true"), std::string::npos);
  // A busy pipeline asks for confirmation; the first run asks whether closing hides or
  // exits. Answer both the way that quits.
  bool asked = false;
  int code = -1;
  for (int i = 0; i < 50 && (code = WaitExit(pid_, 100ms)) < 0; ++i) {
    std::string windows = Ask(R"({"cmd":"windows"})");
    if (windows.find("\"MsgBox\"") != std::string::npos) {
      // Confirm the close question; any other notice (the offline pipeline's) is dismissed.
      bool closeQuestion = Ask(R"({"cmd":"controls","window":"MsgBox"})").find("Do you really want to close") != std::string::npos;
      if (closeQuestion) Ask(R"({"cmd":"click","window":"MsgBox","name":"btn_yes"})");
      else Ask(R"({"cmd":"key","window":"MsgBox","key":"Escape"})");
    } else if (windows.find("\"OptionsBox\"") != std::string::npos) {
      std::string options = Ask(R"({"cmd":"controls","window":"OptionsBox","all":true})");
      EXPECT_NE(options.find("Exit the launcher"), std::string::npos) << options;
      // The second option is the one that exits; its name is empty, so press it by text.
      Ask(R"({"cmd":"clicktext","window":"OptionsBox","text":"Exit the launcher"})");
      Ask(R"({"cmd":"click","window":"OptionsBox","name":"btn_ok"})");
      asked = true;
    } else {
      continue;
    }
  }
  if (code < 0) code = WaitExit(pid_, 30000ms);
  EXPECT_EQ(code, 0);
  pid_ = -1;
  // The answer to the first-run question was kept.
  std::ifstream settings(dir_ / "app" / "save" / "EnvConfig.json");
  std::string text((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
  if (asked) EXPECT_NE(text.find("\"closeToHide\" : false"), std::string::npos) << text;
}

}  // namespace
