#pragma once

namespace vlm::core {
class LauncherContext;
}  // namespace vlm::core

namespace vlm::app {

// Connects the modules to the context's hooks (download engine, pipeline, fonts,
// self-update). Called once at entry, before any thread starts.
void InstallModules(core::LauncherContext& ctx);

}  // namespace vlm::app
