#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace vlm::platform {
namespace {

// The first of the desktop's usual players found on PATH; empty when none is.
std::string FindSoundPlayer() {
  const std::string path = GetEnv("PATH");
  for (const char* player : {"paplay", "pw-play", "aplay"}) {
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find(':', start);
      if (end == std::string::npos) end = path.size();
      std::string dir = path.substr(start, end - start);
      if (!dir.empty()) {
        std::string candidate = dir + "/" + player;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
      }
      start = end + 1;
    }
  }
  return {};
}

}  // namespace

bool FlashWindow(WindowHandle window) {
  if (window == 0) return false;
  return PostWindowMessage(window, {kMsgFlash, 0, 0, {}});
}

bool PlaySoundFile(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::vector<std::string> command = SplitCommandLine(GetEnv("VLM_SOUND_COMMAND"));
  if (command.empty()) {
    std::string player = FindSoundPlayer();
    if (player.empty()) return false;
    command.push_back(player);
  }
  std::vector<std::string> args(command.begin() + 1, command.end());
  // One argument, never through a shell: the path came from the game.
  args.push_back(path);
  int64_t pid = StartProcess(command[0], args);
  if (pid <= 0) return false;
  ForgetProcess(pid);
  return true;
}

}  // namespace vlm::platform
