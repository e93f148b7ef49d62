#include "app/modules.h"

#include "core/launcher_context.h"
#include "core/self_update.h"
#include "download/download_manager.h"
#include "pipeline/pipeline.h"
#include "telemetry/telemetry.h"

namespace vlm::app {

void InstallModules() {
  download::InstallDownloadEngine();
  core::InstallSelfUpdateHooks();
  telemetry::InstallTelemetry();
  pipeline::InstallPipeline();
  // Quitting must not wait for a whole patch to finish on the worker.
  auto& ctx = core::LauncherContext::Instance();
  ctx.stopAcceptingData = [stop = ctx.stopAcceptingData] {
    core::LauncherContext::Instance().runtime.patchAbortRequested = true;
    if (stop) stop();
  };
}

}  // namespace vlm::app
