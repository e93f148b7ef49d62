/*
 * Exercises the platform layer's process and path functions with real child processes on a POSIX
 * system. It covers command-line splitting and joining, starting programs with an argument list
 * and working folder, exit codes, and liveness, including for zombies. It also covers
 * self-deletion, URL opening through a command named in the environment, and the locations that
 * follow the test environment. Each ProcessTest gets its own folder from MakeTempDir, so files
 * written by children never collide between tests.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "platform_test_env.h"

namespace vlm::platform {
namespace {

using Args = std::vector<std::string>;

TEST(SplitCommandLineTest, Table) {
  struct Case {
    const char* line;
    Args expected;
  };
  // Quotes glue onto adjacent text, a bare "" gives an empty argument, and \" is a literal quote.
  // Backslashes elsewhere stay as they are, as in the Windows-style path, and an unterminated
  // quote runs to the end of the line.
  const Case cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"a b  c", {"a", "b", "c"}},
      {"  lead trail  ", {"lead", "trail"}},
      {"\"two words\" x", {"two words", "x"}},
      {"pre\"mid dle\"post", {"premid dlepost"}},
      {"\"\" x", {"", "x"}},
      {"say \\\"hi\\\"", {"say", "\"hi\""}},
      {"\"a \\\" b\"", {"a \" b"}},
      {"C:\\Games\\KORV.exe -x", {"C:\\Games\\KORV.exe", "-x"}},
      {"\"unterminated arg", {"unterminated arg"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.expected) << c.line;
}

TEST(SplitCommandLineTest, JoinIsItsInverse) {
  // The third list holds an empty argument, an embedded quote and a tab, which JoinCommandLine
  // must quote or escape so SplitCommandLine gives back exactly the same list.
  const Args lists[] = {{"plain"}, {"/opt/My Games/launcher", "-x"}, {"", "q\"uote", "tab\there"}};
  for (const auto& args : lists) EXPECT_EQ(SplitCommandLine(JoinCommandLine(args)), args);
}

class ProcessTest : public ::testing::Test {
 protected:
  std::string dir_ = test::MakeTempDir("proc");
};

TEST_F(ProcessTest, ArgumentsArriveUnsplitAndWorkingFolderIsSet) {
  std::string work = dir_ + "/work dir";
  std::filesystem::create_directories(work);
  // "sh" becomes $0, so "$@" starts at "a b". printf writes each argument followed by '|', so any
  // re-splitting on spaces, quote loss or expansion of $HOME would show in the file.
  int64_t pid = StartProcess("/bin/sh",
                             {"-c", "pwd > out; printf '%s|' \"$@\" >> out", "sh", "a b", "c\"d", "$HOME"},
                             work);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitProcess(pid, 20000), 0);
  std::string out;
  ASSERT_TRUE(test::WaitForFile(work + "/out", out));
  // The first line is pwd's output, which proves the working folder was applied. The rest shows
  // three arguments arriving unsplit and unexpanded.
  EXPECT_EQ(out, work + "\na b|c\"d|$HOME|");
}

TEST_F(ProcessTest, RelativeProgramIsFoundFromTheCallersFolder) {
  std::string script = dir_ + "/tool.sh";
  std::ofstream(script) << "#!/bin/sh\necho ran > \"$1\"\n";
  chmod(script.c_str(), 0755);
  // The current folder is process-wide, so it is restored right after the start, before any
  // assertion could leave the test early.
  std::string old = CurrentDir();
  ASSERT_TRUE(SetCurrentDir(dir_));
  EXPECT_EQ(CurrentDir(), std::filesystem::canonical(dir_).string());
  std::filesystem::create_directories(dir_ + "/elsewhere");
  // "./tool.sh" exists only relative to the caller's folder dir_, not to the child's working
  // folder "elsewhere". Success therefore shows the program path is resolved before the child
  // changes folder.
  int64_t pid = StartProcess("./tool.sh", {dir_ + "/marker"}, dir_ + "/elsewhere");
  ASSERT_TRUE(SetCurrentDir(old));
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitProcess(pid, 20000), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/marker"));
}

TEST_F(ProcessTest, ExitCodesAndFailures) {
  int64_t pid = StartProcess("/bin/sh", {"-c", "exit 7"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitProcess(pid, 20000), 7);
  // A missing program, an empty program name and a nonexistent working folder all make
  // StartProcess itself return -1, rather than returning a pid for a child that fails later.
  EXPECT_EQ(StartProcess(dir_ + "/missing-program", {}), -1);
  EXPECT_EQ(StartProcess("", {}), -1);
  EXPECT_EQ(StartProcess("/bin/true", {}, dir_ + "/no-such-folder"), -1);
}

TEST_F(ProcessTest, AliveUntilKilledAndNotAfterwardsEvenUnreaped) {
  int64_t pid = StartProcess("/bin/sleep", {"60"});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(IsProcessAlive(pid));
  // A 10 ms wait on a 60 s sleep must come back with nullopt, leaving the child running.
  EXPECT_EQ(WaitProcess(pid, 10), std::nullopt);
  kill(static_cast<pid_t>(pid), SIGKILL);
  // Death by signal is reported as 128 plus the signal number, so SIGKILL (9) gives 137.
  EXPECT_EQ(WaitProcess(pid, 20000), 128 + SIGKILL);
  EXPECT_FALSE(IsProcessAlive(pid));
  EXPECT_FALSE(IsProcessAlive(0));
  EXPECT_FALSE(IsProcessAlive(-5));
}

TEST_F(ProcessTest, ZombieChildCountsAsDead) {
  int64_t pid = StartProcess("/bin/sh", {"-c", "exit 0"});
  ASSERT_GT(pid, 0);
  // Let it end without reaping: kill(pid, 0) still succeeds on a zombie.
  while (std::filesystem::exists("/proc/" + std::to_string(pid))) {
    std::string stat;
    // Reads three whitespace-separated fields and keeps the third, the process state, with "Z"
    // meaning zombie.
    std::ifstream("/proc/" + std::to_string(pid) + "/stat") >> stat >> stat >> stat;
    if (stat == "Z") break;
  }
  EXPECT_FALSE(IsProcessAlive(pid));
}

TEST_F(ProcessTest, SelfDeleteRemovesTheFile) {
  std::string exe = dir_ + "/old-launcher";
  std::ofstream(exe) << "x";
  EXPECT_TRUE(SelfDelete(exe));
  EXPECT_FALSE(std::filesystem::exists(exe));
  // The file is already gone, so a second delete reports failure.
  EXPECT_FALSE(SelfDelete(exe));
}

TEST_F(ProcessTest, OpenUrlPassesTheAddressAsOneArgument) {
  std::string script = dir_ + "/opener.sh";
  // The script writes the argument count and the first argument to a .part file, then renames it.
  // WaitForFile therefore never reads a half-written result.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" << dir_ << "/opened.part\"\n"
                        << "mv \"" << dir_ << "/opened.part\" \"" << dir_ << "/opened\"\n";
  chmod(script.c_str(), 0755);
  setenv("VLM_OPEN_URL_COMMAND", script.c_str(), 1);
  const std::string url = "https://example.test/a b?x=1&y=$(touch pwned);z";
  EXPECT_TRUE(OpenUrl(url));
  std::string got;
  ASSERT_TRUE(test::WaitForFile(dir_ + "/opened", got));
  EXPECT_EQ(got, "1\n" + url + "\n");
  // Only web and mail links: nothing local is ever opened.
  for (const char* bad : {"file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "",
                          "-e http://x", "https://"})
    EXPECT_FALSE(OpenUrl(bad)) << bad;
  unsetenv("VLM_OPEN_URL_COMMAND");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/pwned"));
}

TEST(PathsTest, LocationsFollowTheEnvironment) {
  // These paths come from environment variables that the test environment points below TestRoot.
  EXPECT_EQ(AutostartDir(), test::TestRoot() + "/autostart");
  EXPECT_EQ(UserFontDir(), test::TestRoot() + "/fonts");
  std::string exe = ExecutablePath();
  EXPECT_EQ(std::filesystem::path(exe).filename(), "platform_tests");
  EXPECT_EQ(GetEnv("VLM_FONT_DIR"), test::TestRoot() + "/fonts");
  // An unset variable reads back as an empty string.
  EXPECT_EQ(GetEnv("VLM_SURELY_UNSET_VARIABLE"), "");
}

}  // namespace
}  // namespace vlm::platform
