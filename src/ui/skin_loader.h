#pragma once

namespace vlm::ui {

// Registers the skin package linked into the program as the launcher's resource
// "RESOURCES" 129.
void RegisterEmbeddedSkinPackage();

// Chooses the skin package and hands it to the kit: "resources.zip" beside the launcher
// (through a copy in the update folder, so the original can be replaced while we run),
// else the embedded one. False when no package could be opened at all.
bool LoadSkinPackage();

}  // namespace vlm::ui
