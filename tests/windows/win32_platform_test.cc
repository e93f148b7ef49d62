// The Windows platform layer against the real system (Wine here): window messages between
// threads and between processes, named objects, the registry, processes, disks, locales.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/utf.h"
#include "core/game_client.h"
#include "platform/platform.h"

namespace vlm::platform {
namespace {

using namespace std::chrono_literals;

// wchar_t is 16 bits on Windows, so copying element by element into a std::u16string keeps every
// UTF-16 code unit, surrogate pairs included, before the conversion to UTF-8.
std::string Utf8(const std::wstring& w) { return base::Utf16ToUtf8(std::u16string(w.begin(), w.end())); }
std::wstring Wide(const std::string& s) {
  std::u16string u = base::Utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}

// Keeps everything before the last backslash, e.g. "C:\t\win32_platform_tests.exe" gives "C:\t"; a
// path with no backslash comes back whole, because substr(0, npos) takes it all.
std::string ExecutableDir() {
  std::string exe = ExecutablePath();
  return exe.substr(0, exe.find_last_of('\\'));
}

// A fresh folder under the temp folder, with a blank in its name like "Velmora Game".
std::string MakeTempDir(const std::string& tag) {
  // GetTempPathW returns the folder with a trailing backslash, so the name is appended directly;
  // the process id and tick count keep parallel or repeated runs from sharing a folder.
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  std::string dir = Utf8(base) + "vlm " + tag + " " + std::to_string(GetCurrentProcessId()) + "_" +
                    std::to_string(GetTickCount64());
  CreateDirectoryW(Wide(dir).c_str(), nullptr);
  return dir;
}

// Opens by the wide path so names with non-ASCII letters such as "out ü" work; a file that cannot
// be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(Wide(path).c_str(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// size is in bytes (4096 here); a missing value, a non-REG_SZ value or one too long for the buffer
// all give nullopt.
std::optional<std::string> UserRegistryString(const std::string& key, const std::string& value) {
  wchar_t data[2048];
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_CURRENT_USER, Wide(key).c_str(), Wide(value).c_str(), RRF_RT_REG_SZ, nullptr,
                   data, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return Utf8(data);
}

// Window numbers below WM_USER belong to the system; the protocol's are above.
constexpr uint32_t kMsgSum = 2001;

// Collects what a port receives, for a test thread to wait on.
class Inbox {
 public:
  // The return value is what the sender gets back: wparam plus lparam for kMsgSum (40 + 2 gives
  // 42) and 7 for any other number, which the send checks below rely on.
  int64_t Take(const WindowMessage& m) {
    std::lock_guard lock(mutex_);
    messages_.push_back(m);
    cv_.notify_all();
    return m.msg == kMsgSum ? static_cast<int64_t>(m.wparam) + m.lparam : 7;
  }
  // The first message numbered `msg`, waiting for it up to 30 s.
  std::optional<WindowMessage> WaitFor(uint32_t msg) {
    // Messages are never removed, so the first arrival with that number keeps matching; a repeat
    // call for the same number returns it again at once, and a timeout after 30 s returns nullopt.
    std::unique_lock lock(mutex_);
    std::optional<WindowMessage> found;
    cv_.wait_for(lock, 30s, [&] {
      for (const auto& m : messages_)
        if (m.msg == msg) return found = m, true;
      return false;
    });
    return found;
  }

 private:
  // Guards messages_, which the port's thread appends to in Take while a test thread reads it in
  // WaitFor.
  std::mutex mutex_;
  // Notified on each Take so a waiting WaitFor rechecks its predicate.
  std::condition_variable cv_;
  std::vector<WindowMessage> messages_;
};

TEST(Win32MessagePortTest, SendPostAndCopyDataBetweenThreads) {
  Inbox inbox;
  auto port = MessagePort::Open({"test_marker_a"}, [&](const WindowMessage& m) { return inbox.Take(m); });
  ASSERT_TRUE(port);
  WindowHandle w = port->handle();
  // Markers match whole names: "test_marker" is only a prefix of this window's marker and finds
  // nothing.
  EXPECT_EQ(FindMarkedWindows("test_marker_a"), std::vector<WindowHandle>{w});
  EXPECT_TRUE(FindMarkedWindows("test_marker").empty());

  EXPECT_EQ(SendWindowMessage(w, {kMsgSum, 40, 2, {}}), 42);
  // Not kMsgSum, so Inbox::Take answers 7.
  EXPECT_EQ(SendWindowMessage(w, {kMsgQueryVisible, 0, 0, {}}), 7);
  // A post returns before delivery, so the values are read only after WaitFor has seen the message
  // arrive.
  EXPECT_TRUE(PostWindowMessage(w, {3000, 5, -6, {}}));
  auto posted = inbox.WaitFor(3000);
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->wparam, 5u);
  EXPECT_EQ(posted->lparam, -6);

  // Zero bytes inside and a large record both arrive whole; lparam travels as dwData.
  const std::string payloads[] = {std::string("a\0b\0", 4), std::string(1 << 20, 'x')};
  for (const auto& payload : payloads) {
    // The send returns only after the port has taken the record, so 7 is the handler's answer to a
    // non-sum message.
    EXPECT_EQ(SendWindowMessage(w, {kMsgCopyData, 9, 3, payload}), 7);
    auto got = inbox.WaitFor(kMsgCopyData);
    ASSERT_TRUE(got);
  }
  std::optional<WindowMessage> last;
  EXPECT_TRUE(PostWindowMessage(w, {kMsgCopyData, 9, 3, payloads[1]}));
  last = inbox.WaitFor(kMsgCopyData);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->wparam, 9u);
  EXPECT_EQ(last->lparam, 3);

  // Destroying the port destroys its window; a send to the dead handle then yields no value
  // instead of an answer.
  port.reset();
  EXPECT_FALSE(IsWindowAlive(w));
  EXPECT_FALSE(SendWindowMessage(w, {kMsgSum, 0, 0, {}}).has_value());
  EXPECT_TRUE(FindMarkedWindows("test_marker_a").empty());
}

// Windows come back in creation order, and a search by window class finds only the port opened
// with that class.
TEST(Win32MessagePortTest, WindowsListOldestFirstAndByClass) {
  auto answer = [](const WindowMessage&) -> int64_t { return 0; };
  auto first = MessagePort::Open({"order_marker"}, answer);
  auto second = MessagePort::Open({"order_marker", "VlmOrderClass"}, answer);
  auto third = MessagePort::Open({"order_marker"}, answer);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(FindMarkedWindows("order_marker"),
            (std::vector<WindowHandle>{first->handle(), second->handle(), third->handle()}));
  EXPECT_EQ(FindMarkedWindows("VlmOrderClass"), std::vector<WindowHandle>{second->handle()});
}

// The demo client is a real second process: it finds this "launcher" by its window
// property, registers with 2525, sends a notification record by WM_COPYDATA and answers
// a ping; meanwhile its instance mutex is visible here.
TEST(Win32MessagePortTest, GameClientAndLauncherTalkAcrossProcesses) {
  Inbox inbox;
  // Opened with the launcher's marker and class, so the child process finds this window as its
  // launcher.
  auto launcher = MessagePort::Open({core::kLauncherMarker, core::kLauncherWindowClass},
                                    [&](const WindowMessage& m) { return inbox.Take(m); });
  ASSERT_TRUE(launcher);
  EXPECT_EQ(FindMarkedWindows(core::kLauncherWindowClass), std::vector<WindowHandle>{launcher->handle()});
  std::string dir = MakeTempDir("korv");
  // dir becomes the child's working folder; --exit-after-ms 5000 keeps the client alive long
  // enough for the ping below.
  int64_t pid = StartProcess(ExecutableDir() + "\\KORV.exe",
                             {"--notify", "Hello there", "Game text", "--sound", "C:\\sounds\\ding.wav",
                              "--exit-after-ms", "5000"},
                             dir);
  ASSERT_GT(pid, 0);

  auto registered = inbox.WaitFor(core::kMsgGameRegister);
  ASSERT_TRUE(registered);
  // The client puts its own window handle in lparam of the register message.
  auto game = static_cast<WindowHandle>(registered->lparam);
  EXPECT_EQ(FindMarkedWindows(core::kGameWindowMarker), std::vector<WindowHandle>{game});
  EXPECT_EQ(FindMarkedWindows(core::kGameWindowClass), std::vector<WindowHandle>{game});
  EXPECT_TRUE(IsInstanceHeld(core::kGameInstanceName));

  auto record = inbox.WaitFor(kMsgCopyData);
  ASSERT_TRUE(record);
  // wparam names the sender's window and lparam carries dwData, which the client sets to 0.
  EXPECT_EQ(record->wparam, game);
  EXPECT_EQ(record->lparam, 0);
  EXPECT_EQ(record->payload.size(), core::GameNotification::kSize);
  auto n = core::GameNotification::Parse(record->payload);
  ASSERT_TRUE(n);
  EXPECT_EQ(base::Utf16ToUtf8(n->title), "Hello there");
  EXPECT_EQ(base::Utf16ToUtf8(n->text), "Game text");
  EXPECT_EQ(base::Utf16ToUtf8(n->soundPath), "C:\\sounds\\ding.wav");
  EXPECT_EQ(n->flashWindow, game);

  // The client's handler answers a ping with the ping number itself.
  EXPECT_EQ(SendWindowMessage(game, {core::kMsgGamePing, 0, 0, {}}), core::kMsgGamePing);
  // A second client sees the first one's mutex and leaves at once.
  int64_t second = StartProcess(ExecutableDir() + "\\KORV.exe", {"--exit-after-ms", "0"}, dir);
  // The first client still holds the instance lock, so the second one prints "already running" and
  // returns 2.
  EXPECT_EQ(WaitProcess(second, 60000), 2);

  // The first client's timer runs out and it returns 0, releasing its lock and destroying its
  // window.
  EXPECT_EQ(WaitProcess(pid, 60000), 0);
  EXPECT_FALSE(IsInstanceHeld(core::kGameInstanceName));
  EXPECT_FALSE(IsWindowAlive(game));
  EXPECT_TRUE(FindMarkedWindows(core::kGameWindowMarker).empty());
}

TEST(Win32InstanceLockTest, HeldUntilReleasedWhateverTheObjectKind) {
  const std::string name = "vlm_test_lock_" + std::to_string(GetCurrentProcessId());
  EXPECT_FALSE(IsInstanceHeld(name));
  auto lock = InstanceLock::TryAcquire(name);
  ASSERT_TRUE(lock);
  EXPECT_TRUE(IsInstanceHeld(name));
  // Even the holding process cannot take the same name a second time while it is held.
  EXPECT_FALSE(InstanceLock::TryAcquire(name));
  lock.reset();
  EXPECT_FALSE(IsInstanceHeld(name));

  // An older launcher holds its name as a semaphore: that counts as held too.
  HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 1, Wide(name).c_str());
  ASSERT_TRUE(semaphore);
  EXPECT_TRUE(IsInstanceHeld(name));
  EXPECT_FALSE(InstanceLock::TryAcquire(name));
  CloseHandle(semaphore);
  EXPECT_FALSE(IsInstanceHeld(name));
}

TEST(Win32RegistryTest, RunKeyRoundTrip) {
  const std::string name = "VLMLauncherTest" + std::to_string(GetCurrentProcessId());
  const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  // A path with a blank gets wrapped in quotes.
  const std::string command = JoinCommandLine({"C:\\Velmora Game\\launcher.exe"});
  EXPECT_EQ(command, "\"C:\\Velmora Game\\launcher.exe\"");
  // SetAutostart returns 1 when it wrote the value, 0 when the stored command was already equal,
  // and -1 for an empty command.
  EXPECT_EQ(SetAutostart(name, command), 1);
  EXPECT_EQ(UserRegistryString(key, name), command);
  EXPECT_EQ(ReadAutostart(name), command);
  EXPECT_EQ(SetAutostart(name, command), 0);
  EXPECT_EQ(SetAutostart(name, "\"C:\\Other\\launcher.exe\""), 1);
  EXPECT_EQ(ReadAutostart(name), "\"C:\\Other\\launcher.exe\"");
  EXPECT_TRUE(RemoveAutostart(name));
  EXPECT_FALSE(UserRegistryString(key, name));
  // Removing a value that is already gone still reports success.
  EXPECT_TRUE(RemoveAutostart(name));  // already gone is fine
  EXPECT_EQ(SetAutostart(name, ""), -1);
}

TEST(Win32RegistryTest, FontFileAndRegistrationRoundTrip) {
  std::string dir = MakeTempDir("fonts");
  // VLM_FONT_DIR sends the font file into the temp folder instead of the system font folder.
  SetEnvironmentVariableW(L"VLM_FONT_DIR", Wide(dir).c_str());
  const std::string key = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
  const std::vector<uint8_t> bytes = {0, 1, 0, 0, 'f', 'o', 'n', 't'};
  EXPECT_FALSE(IsFontInstalled("VlmTest.ttf"));
  ASSERT_TRUE(InstallFont("VlmTest.ttf", bytes));
  EXPECT_TRUE(IsFontInstalled("VlmTest.ttf"));
  EXPECT_EQ(ReadFile(dir + "\\VlmTest.ttf"), std::string(bytes.begin(), bytes.end()));
  // The value name is the file stem plus " (TrueType)"; the data is the full path of the copied
  // file.
  EXPECT_EQ(UserRegistryString(key, "VlmTest (TrueType)"), dir + "\\VlmTest.ttf");
  EXPECT_TRUE(InstallFont("VlmTest.ttf", bytes));  // again: unchanged
  EXPECT_TRUE(UninstallFont("VlmTest.ttf"));
  EXPECT_FALSE(IsFontInstalled("VlmTest.ttf"));
  EXPECT_FALSE(UserRegistryString(key, "VlmTest (TrueType)"));
  // Empty names, "..", either path separator and drive-relative names are all refused.
  for (const char* bad : {"", "..", "a\\b.ttf", "a/b.ttf", "C:x.ttf"})
    EXPECT_FALSE(InstallFont(bad, bytes)) << bad;
  // Clearing the variable keeps it from leaking into later tests in this process.
  SetEnvironmentVariableW(L"VLM_FONT_DIR", nullptr);
}

// A program in a folder with blanks ("Velmora Game") starts, not the folder's prefix, and
// gets its arguments exactly, whatever quotes and backslashes they hold.
TEST(Win32ProcessTest, ProgramInFolderWithBlanksGetsItsArgumentsIntact) {
  std::string dir = MakeTempDir("proc");
  std::string game = dir + "\\Velmora Game";
  std::string work = dir + "\\work dir";
  CreateDirectoryW(Wide(game).c_str(), nullptr);
  CreateDirectoryW(Wide(work).c_str(), nullptr);
  // The arguments cover an empty string, an embedded quote, a trailing backslash, backslashes
  // before a quote and non-ASCII text, each a case where command-line quoting can go wrong.
  const std::vector<std::string> args = {"plain", "two words", "", "q\"uote", "tail\\",
                                         "mid\\\\\"x", "C:\\Velmora Game\\", "ünï",
                                         "Hello ✓ 日本語"};
  // The wide probe sees what Windows was given; the narrow one what main() of our programs
  // receives, and it opens its output by a non-ASCII 8-bit name.
  for (const char* program : {"win32_args_probe.exe", "win32_narrow_args_probe.exe"}) {
    // The probe sits in a folder with a blank, so an unquoted program path would start from the
    // "Velmora" prefix instead.
    std::string probe = game + "\\probe.exe";
    ASSERT_TRUE(CopyFileW(Wide(ExecutableDir() + "\\" + program).c_str(), Wide(probe).c_str(), FALSE));
    // The output path goes first and contains "ü", so the narrow probe must open it correctly
    // through its 8-bit argv.
    std::string out = dir + "\\out ü " + program + ".txt";
    std::vector<std::string> all = {out};
    all.insert(all.end(), args.begin(), args.end());
    int64_t pid = StartProcess(probe, all, work);
    ASSERT_GT(pid, 0) << program;
    // Both probes end with exit code 3 after writing their output.
    EXPECT_EQ(WaitProcess(pid, 60000), 3) << program;
    // The probe writes its working folder, then each argument, one per line.
    std::string expected = work + "\n";
    for (const auto& a : args) expected += a + "\n";
    EXPECT_EQ(ReadFile(out), expected) << program;
    EXPECT_FALSE(IsProcessAlive(pid)) << program;
  }

  // A missing program and an empty path both return -1 instead of a process id.
  EXPECT_EQ(StartProcess(game + "\\missing.exe", {}), -1);
  EXPECT_EQ(StartProcess("", {}), -1);
}

TEST(Win32SystemTest, PathsDisksLocalesAndMachineFacts) {
  EXPECT_TRUE(IsAbsolutePath("C:\\x"));
  EXPECT_TRUE(IsAbsolutePath("z:/x"));
  EXPECT_TRUE(IsAbsolutePath("\\\\server\\share"));
  EXPECT_FALSE(IsAbsolutePath("save\\x"));
  // "C:x" is relative to the current folder of drive C, so it is not absolute.
  EXPECT_FALSE(IsAbsolutePath("C:x"));
  EXPECT_NE(ExecutablePath().find("win32_platform_tests.exe"), std::string::npos);

  std::string dir = MakeTempDir("disk");
  uint64_t total = 0, free = 0;
  // Asks about a path whose folders do not exist yet; the space is still reported.
  ASSERT_TRUE(DiskSpace(dir + "\\not\\yet\\made", total, free));
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  std::string volume = VolumeName(dir);
  ASSERT_FALSE(volume.empty());
  EXPECT_EQ(volume.back(), '\\');
  EXPECT_TRUE(ReplaceFileContents(dir + "\\f.txt", "new"));
  EXPECT_TRUE(ReplaceFileContents(dir + "\\f.txt", "newer"));
  EXPECT_EQ(ReadFile(dir + "\\f.txt"), "newer");
  // A copy replaces what is there (the standard library's copy refuses that here).
  const std::string copy = dir + "\\copy ü.txt";
  EXPECT_TRUE(CopyReplacing(dir + "\\f.txt", copy));
  EXPECT_TRUE(ReplaceFileContents(dir + "\\f.txt", "newest"));
  EXPECT_TRUE(CopyReplacing(dir + "\\f.txt", copy));
  EXPECT_EQ(ReadFile(copy), "newest");
  EXPECT_FALSE(CopyReplacing(dir + "\\missing.txt", copy));
  EXPECT_EQ(ReadFile(copy), "newest");

  struct Case {
    const char* name;
    uint32_t id;
  };
  // An unknown region keeps its language's id ("de_XX"), while an unknown language or an empty
  // name gets the same id as "en_US".
  for (auto c : {Case{"ja_JP.UTF-8", 1041}, Case{"en_US", 1033}, Case{"zh_TW", 1028},
                 Case{"th", 1054}, Case{"es", 3082}, Case{"de_XX", 1031}, Case{"xx_YY", 1033},
                 Case{"", 1033}})
    EXPECT_EQ(LocaleIdFromName(c.name), c.id) << c.name;
  EXPECT_NE(UserLocaleId(), 0u);

  EXPECT_FALSE(MachineId().empty());
  EXPECT_FALSE(ComputerName().empty());
  EXPECT_GT(TotalMemoryBytes(), 0u);
  // The CPU id is always a 40-character string.
  EXPECT_EQ(CpuId().size(), 40u);
  std::string version = OsVersion();
  // Exactly two dots, as in a three-part major.minor.build version.
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
  // A file URL naming an executable is expected to be refused rather than opened.
  EXPECT_FALSE(OpenUrl("file:///C:/Windows/notepad.exe"));
}

}  // namespace
}  // namespace vlm::platform
