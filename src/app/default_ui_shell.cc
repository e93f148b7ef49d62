/*
 * Whatever the display, the caller gets the plain shell; downloads go unused.
 */
#include "app/ui_shell.h"

namespace vlm::app {

std::unique_ptr<UiShell> CreateUiShell(core::LauncherContext& ctx, download::DownloadManager&) {
  return CreatePlainUiShell(ctx);
}

}  // namespace vlm::app
