#pragma once

// The two questions a script asks without changing anything: is there a newer game on the
// servers, and is the installed game what its map says.

#include <string>
#include <vector>

namespace vlm::headless {

struct UpdateCheck {
  int exitCode = 0;            // kExitOk, kExitUpdateAvailable, or why it failed
  std::string installed;       // the installed game's version; empty when none
  std::string offered;         // the servers' version
  std::string failure;         // why the servers could not be asked
};

// Asks the gate, then the content servers unless the gate carried the map. Worker thread:
// it uses the download engine's blocking requests.
UpdateCheck CheckForUpdate();

struct InstalledCheck {
  int exitCode = 0;           // kExitOk, kExitGameDiffers or kExitNotInstalled
  std::string version;
  std::string folder;
  size_t checked = 0;         // files of the map measured
  std::vector<std::string> differences;  // "<name>: missing", "<name>: size ...", ...
};

// Hashes every file of the installed game's map in `gameFolder`; fetches nothing.
InstalledCheck VerifyInstalledGame(const std::string& gameFolder);

}  // namespace vlm::headless
