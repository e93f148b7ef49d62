#include "core/game_control.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "core/game_client.h"
#include "core/launcher_context.h"
#include "util/file_util.h"

namespace vlm::core {

std::function<void()> onGameStarted;

namespace {

// The UI thread adds announced windows and raises them while the worker looks them up
// to post messages; the list is only touched under this lock.
std::mutex& WindowsMutex() {
  static std::mutex m;
  return m;
}

// "10077_3_2" -> 10077 in `first`; false when the version has not exactly three parts
// or its first part is not a decimal number that fits.
bool FirstVersionPart(const std::string& version, long long& first) {
  if (std::count(version.begin(), version.end(), '_') != 2) return false;
  std::string head = version.substr(0, version.find('_'));
  if (head.empty() || head.size() > 10 || head.find_first_not_of("0123456789") != std::string::npos)
    return false;
  first = std::stoll(head);
  return true;
}

// Older clients take the start token only; they stop reading at unknown words.
bool GameTakesPlatformArguments(const std::string& version) {
  if (version.empty()) return true;
  long long first = 0;
  // A version we cannot read is treated as an old client: the token alone is what
  // every client understands.
  if (!FirstVersionPart(version, first)) return false;
  return first >= 10077;
}

// The game program arrives from the content servers as a plain file; where the system
// keeps a permission to run files, it is given here.
void MakeRunnable(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::perms perms = fs::status(path, ec).permissions();
  if (ec || (perms & fs::perms::owner_exec) != fs::perms::none) return;
  fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, ec);
}

}  // namespace

std::string GameInstanceName(int slot) {
  if (kMaxGameInstances == 1) return kGameInstanceName;
  return std::string(kGameInstanceName) + std::to_string(slot);
}

bool GameExeExists(const std::string& folder) {
  auto& ctx = LauncherContext::Instance();
  std::string dir = folder.empty() ? ctx.GameDir() : folder;
  std::string path = util::JoinPath(dir, LauncherContext::GameExecutableName());
  // Readable, not merely present: a folder or an unreadable file cannot be started.
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return !util::DirExists(path);
}

bool IsGameRunning() { return platform::IsInstanceHeld(GameInstanceName(0)); }

int FreeGameInstanceSlots(std::list<int>& free) {
  int appended = 0;
  for (int slot = 0; slot < kMaxGameInstances; ++slot) {
    if (!platform::IsInstanceHeld(GameInstanceName(slot))) {
      free.push_back(slot);
      ++appended;
    }
  }
  return kMaxGameInstances - appended;
}

void FindGameWindows() {
  auto found = platform::FindMarkedWindows(kGameWindowMarker);
  std::lock_guard lock(WindowsMutex());
  LauncherContext::Instance().gameWindows = std::move(found);
}

void AddGameWindow(platform::WindowHandle window) {
  if (window == 0) return;
  std::lock_guard lock(WindowsMutex());
  auto& list = LauncherContext::Instance().gameWindows;
  if (std::find(list.begin(), list.end(), window) == list.end()) list.push_back(window);
}

void AddLiveGameWindow(platform::WindowHandle window) {
  std::lock_guard lock(WindowsMutex());
  auto& list = LauncherContext::Instance().gameWindows;
  list.erase(std::remove_if(list.begin(), list.end(), [](platform::WindowHandle w) { return !platform::IsWindowAlive(w); }),
             list.end());
  if (window == 0 || !platform::IsWindowAlive(window)) return;
  if (std::find(list.begin(), list.end(), window) == list.end()) list.push_back(window);
}

std::vector<platform::WindowHandle> GameWindowsSnapshot() {
  std::lock_guard lock(WindowsMutex());
  return LauncherContext::Instance().gameWindows;
}

bool ActivateGameWindow() {
  if (GameWindowsSnapshot().empty()) FindGameWindows();
  auto windows = GameWindowsSnapshot();
  platform::WindowHandle target = 0;
  if (!windows.empty()) {
    for (auto w : windows) {
      if (platform::IsWindowAlive(w)) {
        target = w;
        break;
      }
    }
  } else {
    auto byClass = platform::FindMarkedWindows(kGameWindowClass);
    if (!byClass.empty()) target = byClass.front();
  }
  if (target == 0) return false;
  platform::WindowMessage m{platform::kMsgActivate, 0, 0, {}};
  return platform::SendWindowMessage(target, m).has_value();
}

std::vector<std::string> GameArguments(const std::string& startToken, int slot) {
  auto& ctx = LauncherContext::Instance();
  std::vector<std::string> args{startToken.empty() ? std::string("empty") : startToken};
  if (GameTakesPlatformArguments(ctx.localGameVersion)) {
    args.push_back(ctx.overrides.platformGiven ? ctx.overrides.platformOverride : "win");
    args.push_back(std::to_string(slot) + "|" + std::to_string(kMaxGameInstances));
  }
  return args;
}

std::string GameCommandLine(const std::string& startToken, int slot) {
  auto& ctx = LauncherContext::Instance();
  std::string line = util::JoinPath(util::NormalizePath(ctx.GameDir(), true),
                                    LauncherContext::GameExecutableName());
  for (const auto& a : GameArguments(startToken, slot)) line += " " + a;
  return line;
}

void RunGame(const std::string& startToken, int slot) {
  if (slot != 0) return;
  auto& ctx = LauncherContext::Instance();
  std::string folder = util::NormalizePath(ctx.GameDir(), true);
  std::string exe = util::JoinPath(folder, LauncherContext::GameExecutableName());
  if (ctx.runtime.deleteLogTxt) {
    std::string log = util::JoinPath(util::JoinPath(folder, "save"), "log.txt");
    if (util::FileExists(log)) util::RemoveFile(log);
  }
  MakeRunnable(exe);
  // Arguments go over as a list: the program path is never re-split at blanks.
  int64_t pid = platform::StartProcess(exe, GameArguments(startToken, slot), ctx.GameDir());
  if (pid > 0) platform::ForgetProcess(pid);
  if (onGameStarted) onGameStarted();
}

void RepairGame() {
  auto& ctx = LauncherContext::Instance();
  for (const auto& [published, expected] : ctx.fileNameAliases) {
    std::string path = ctx.GamePath(expected);
    if (util::FileExists(path)) util::RemoveFile(path);
  }
  std::string map = ctx.GamePath("version_map.txt");
  if (util::FileExists(map)) util::RemoveFile(map);
  ctx.repairStage = 1;
  ctx.RestartGameUpdate(false, true);
}

}  // namespace vlm::core
