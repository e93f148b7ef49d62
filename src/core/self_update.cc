#include "core/self_update.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/game_client.h"
#include "core/launcher_context.h"
#include "core/release_rules.h"
#include "core/version_map.h"
#include "platform/platform.h"
#include "util/file_util.h"

namespace vlm::core {
namespace {

namespace fs = std::filesystem;

UiFontDefaults g_uiFonts;
std::atomic<bool> g_replaceStarted{false};

// The longest the replace process waits, after its fixed pause, for the launcher to
// let go of its instance lock.
constexpr int kLauncherGoneWaitMs = 30000;

std::string Slashes(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

// "./update/launcher", ".\launcher" -> "update/launcher", "launcher".
std::string RelativeName(const std::string& arg) {
  std::string name = Slashes(arg);
  while (name.rfind("./", 0) == 0) name.erase(0, 2);
  return name;
}

// The launcher's map names every file the launcher pass may stage, with its MD5. A
// received map that was not promoted yet is the newer statement of the same release.
bool StagedFileMatchesMap(const std::string& name, const std::string& stagedPath) {
  auto& ctx = LauncherContext::Instance();
  for (const char* mapName : {"launcher_version_map.txt", "tmp_launcher_version_map.txt"}) {
    VersionMap map;
    std::string error;
    if (!ReadVersionMap(ctx.LauncherPath(mapName), map, error)) continue;
    auto it = map.find(name);
    if (it == map.end()) continue;
    std::string md5;
    int64_t size = 0;
    if (util::Md5OfFile(stagedPath, it->second.md5, md5, size) && size == it->second.size)
      return true;
  }
  return false;
}

// Copies next to the target and renames over it, so an interrupted copy never leaves
// half a program or library in place. A program stays a program: downloaded files come
// without the permission to run them.
bool CopyIntoPlace(const std::string& from, const std::string& to, bool program = false) {
  std::string temp = to + ".vlm-new";
  if (!util::CopyFile(from, temp)) {
    util::RemoveFile(temp);
    return false;
  }
  std::error_code ec;
  fs::perms perms = fs::status(from, ec).permissions();
  if (program) perms |= fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  fs::permissions(temp, perms, ec);
  if (!util::MoveFile(temp, to)) {
    util::RemoveFile(temp);
    return false;
  }
  return true;
}

bool ReadList(const std::string& path, std::vector<std::string>& names) {
  return util::ReadStringListFile(path, names);
}

bool ReadFontBytes(const LauncherFont& font, std::string& storage,
                   std::span<const uint8_t>& bytes) {
  if (auto embedded = platform::FindResource("FONTS", font.resourceId)) {
    bytes = *embedded;
    return true;
  }
  // This build ships the fonts beside the program instead of inside it.
  if (!util::ReadFileToString(LauncherContext::Instance().LauncherPath(font.fileName), storage))
    return false;
  bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(storage.data()),
                                   storage.size());
  return true;
}

}  // namespace

const UiFontDefaults& UiFonts() { return g_uiFonts; }

int ReplaceWaitMs() {
  std::string env = platform::GetEnv("VLM_REPLACE_WAIT_MS");
  if (!env.empty()) {
    char* end = nullptr;
    long v = std::strtol(env.c_str(), &end, 10);
    if (end && *end == '\0' && v >= 0 && v <= 4000) return static_cast<int>(v);
  }
  return 4000;
}

std::string LauncherProgramFile() { return std::string("launcher") + platform::kExecutableSuffix; }
std::string ReplaceProgramFile() {
  return std::string("launcher_temp") + platform::kExecutableSuffix;
}

// ---- Launcher side -----------------------------------------------------------------------

bool StartReplaceProcess(bool withLauncher) {
  // The restart answer and the shutdown may both ask; a second copy would race the
  // first over the same files.
  if (g_replaceStarted.exchange(true)) return false;
  auto& ctx = LauncherContext::Instance();
  std::string launcher = ctx.LauncherPath(LauncherProgramFile());
  std::string temp = ctx.LauncherPath(ReplaceProgramFile());
  if (!CopyIntoPlace(launcher, temp, true)) {
    g_replaceStarted = false;
    return false;
  }
  std::string dot = std::string(".") + platform::kPathSeparator;
  std::string source = withLauncher ? dot + "update" + platform::kPathSeparator + LauncherProgramFile() : "";
  std::string target = withLauncher ? dot + LauncherProgramFile() : "";
  int64_t pid = platform::StartProcess(temp, {"replace", source, target, ""}, ctx.LauncherDir());
  if (pid <= 0) {
    g_replaceStarted = false;
    return false;
  }
  platform::ForgetProcess(pid);
  return true;
}

void UninstallFonts() {
  // No registration to remove here: the font folder is the registration.
  for (const auto& font : kLauncherFonts) platform::UninstallFont(font.fileName);
}

bool InstallFonts() {
  g_uiFonts = UiFontDefaults{};
  for (const auto& font : kLauncherFonts) {
    if (platform::IsFontInstalled(font.fileName)) continue;
    std::string storage;
    std::span<const uint8_t> bytes;
    if (!ReadFontBytes(font, storage, bytes)) return false;
    if (!platform::InstallFont(font.fileName, bytes)) return false;
  }
  ApplyFontUpdate();
  g_uiFonts.installed = true;
  g_uiFonts.regular = kLauncherFonts[2].familyName;
  g_uiFonts.bold = kLauncherFonts[3].familyName;
  g_uiFonts.italic = kLauncherFonts[2].familyName;
  for (const auto& font : kLauncherFonts)
    g_uiFonts.fontFiles.push_back(util::JoinPath(platform::UserFontDir(), font.fileName));
  auto& overrides = LauncherContext::Instance().overrides;
  g_uiFonts.textAntiAlias = true;
  if (overrides.renderGiven && !overrides.renderOption.empty())
    g_uiFonts.textAntiAlias =
        overrides.renderOption == "text_anti_alias" || overrides.renderOption == "taa";
  return true;
}

// ---- Replace process ------------------------------------------------------------------------

void ApplyWebRuntimeUpdate() {
  auto& ctx = LauncherContext::Instance();
  std::string list = util::JoinPath(ctx.UpdateDir(), "cef_update.txt");
  std::vector<std::string> names;
  if (!ReadList(list, names)) return;
  for (const auto& raw : names) {
    std::string name = Slashes(raw);
    // Only files of the web runtime, and only where the launcher's map put them.
    if (!IsSafeMapPath(name) || name.rfind("cef/", 0) != 0) continue;
    std::string source = util::JoinPath(ctx.UpdateDir(), name);
    std::string target = ctx.LauncherPath(name);
    if (!StagedFileMatchesMap(name, source)) continue;
    std::string folder, file;
    if (util::SplitPath(target, folder, file)) util::MakeDirs(folder);
    if (CopyIntoPlace(source, target)) util::RemoveFile(source);
  }
  util::RemoveFile(list);
}

void ApplyFontUpdate() {
  auto& ctx = LauncherContext::Instance();
  std::string list = util::JoinPath(ctx.UpdateDir(), "font_update.txt");
  std::vector<std::string> names;
  if (!ReadList(list, names)) return;
  bool anyFailed = false;
  for (const auto& raw : names) {
    std::string name = Slashes(raw);
    // Fonts lie in the launcher folder itself; anything else is not ours to install.
    if (!IsSafeMapPath(name) || name.find('/') != std::string::npos) continue;
    std::string source = util::JoinPath(ctx.UpdateDir(), name);
    if (!StagedFileMatchesMap(name, source)) {
      // Gone already (an earlier run finished it) or not what the map names.
      continue;
    }
    std::string bytes;
    if (!util::ReadFileToString(source, bytes) ||
        !platform::InstallFont(name, std::span<const uint8_t>(
                                         reinterpret_cast<const uint8_t*>(bytes.data()),
                                         bytes.size()))) {
      anyFailed = true;
      continue;
    }
    if (CopyIntoPlace(source, ctx.LauncherPath(name))) util::RemoveFile(source);
  }
  if (!anyFailed) util::RemoveFile(list);
}

int RunReplaceProcess(const std::string& source, const std::string& target,
                      const std::string& program) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ReplaceWaitMs()));
  // The pause alone is a guess; the launcher's instance lock says when it is gone.
  for (int waited = 0; waited < kLauncherGoneWaitMs &&
                       platform::IsInstanceHeld(kLauncherMarker);
       waited += 50)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

  auto& ctx = LauncherContext::Instance();
  if (!source.empty() && !target.empty()) {
    // Only the launcher program the launcher pass staged, onto the launcher program, and
    // only when it is the file the launcher's map names.
    std::string program = LauncherProgramFile();
    std::string staged = RelativeName(source);
    if (staged == "update/" + program && RelativeName(target) == program) {
      std::string stagedPath = ctx.LauncherPath(staged);
      if (StagedFileMatchesMap(program, stagedPath))
        CopyIntoPlace(stagedPath, ctx.LauncherPath(program), true);
    }
  }
  ApplyWebRuntimeUpdate();
  ApplyFontUpdate();
  if (!program.empty()) {
    int64_t pid = platform::StartProcess(program, {});
    if (pid > 0) platform::ForgetProcess(pid);
  }
  std::printf("replace done\n");
  std::fflush(stdout);
  // Only the temporary copy removes itself; "launcher replace ..." typed by hand must
  // not delete the launcher.
  std::string self = platform::ExecutablePath();
  std::string folder, name;
  if (util::SplitPath(self, folder, name) && name == ReplaceProgramFile())
    platform::SelfDelete(self);
  return 0;
}

// ---- Hooks ----------------------------------------------------------------------------------

void InstallSelfUpdateHooks() {
  auto& ctx = LauncherContext::Instance();
  ctx.installFonts = [] { InstallFonts(); };
  ctx.uninstallFonts = [] { UninstallFonts(); };
  ctx.startReplaceProcess = [](bool withLauncher) { StartReplaceProcess(withLauncher); };
}

}  // namespace vlm::core
