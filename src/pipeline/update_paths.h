#pragma once

// Names and places that depend on the pass: slots, map files, the update folder, and
// the paths of patches on the content servers.

#include <cstdint>
#include <string>

#include "core/version_map.h"

namespace vlm::pipeline {

struct PassFiles {
  core::SlotId localSlot;      // the installed inventory
  core::SlotId remoteSlot;     // the server's map
  core::SlotId updateSlot;     // what must be fetched and applied
  core::SlotId patchSlot;      // patches offered for the installed version
  std::string remoteMapName;  // the map document on the content servers
  std::string rootPath;       // the folder the maps describe
  std::string mapPath;        // the local map file
  std::string tmpMapPath;     // a received remote map until the update is applied

  void SetSlots(core::SlotPass slotPass) {
    localSlot = {slotPass, core::SlotKind::kLocal};
    remoteSlot = {slotPass, core::SlotKind::kRemote};
    updateSlot = {slotPass, core::SlotKind::kUpdate};
    patchSlot = {slotPass, core::SlotKind::kPatch};
  }
};
PassFiles FilesOf(int pass);

// "patchs/<installed version>/<name>"; the launcher's version with "." as "_".
std::string PatchPath(int pass, const std::string& name);
// A file of a map below the update folder, and below a root folder.
std::string UpdateFile(const std::string& name);
std::string FileBelow(const std::string& root, const std::string& name);
// The program files as maps name them on this platform.
std::string LauncherProgramName();
std::string GameProgramName();

}  // namespace vlm::pipeline

namespace vlm::pipeline {

// MD5 and size of a file; false when it cannot be opened or read.
bool HashFile(const std::string& path, std::string& md5, int64_t& size);
// Writes a map file whole or not at all, creating its folder (the game folder does not
// exist before the first installation).
bool WriteMapFile(const std::string& path, const std::string& text);
// Puts the received map in place of the installed one, whole or not at all.
bool PromoteMapFile(const std::string& tmpPath, const std::string& path);

}  // namespace vlm::pipeline
