#pragma once

namespace vlm::core {
class LauncherContext;
}

namespace vlm::ui {

// Registers the skin package linked into the program as the launcher's resource
// "RESOURCES" 129.
void RegisterEmbeddedSkinPackage();

// Chooses the skin package and hands it to the kit: "resources.zip" beside the launcher
// (through a copy in the update folder, so the original can be replaced while we run),
// else the embedded one. False when no package could be opened at all.
bool LoadSkinPackage();
// Hands the kit the embedded package (after a replacement turned out unusable); false
// when the package in use is the embedded one already or it cannot be opened.
bool UseEmbeddedSkinPackage();

// Starts the kit for either window backend: the skin package, the fonts, this edition's
// tags, the language, the context's skin hooks and the automation channel.
void StartKit(core::LauncherContext& ctx);

}  // namespace vlm::ui
