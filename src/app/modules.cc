#include "app/modules.h"

#include "core/launcher_context.h"
#include "core/self_update.h"
#include "download/download_manager.h"
#include "pipeline/pipeline.h"
#include "telemetry/telemetry.h"

namespace vlm::app {

void InstallModules(core::LauncherContext& ctx) {
  download::InstallDownloadEngine();
  core::InstallSelfUpdateHooks();
  telemetry::InstallTelemetry();
  pipeline::InstallPipeline();
  // Quitting must not wait for a whole patch to finish on the worker.
  ctx.stopAcceptingData = [&ctx, stop = ctx.stopAcceptingData] {
    ctx.runtime.patchAbortRequested = true;
    if (stop) stop();
  };
}

}  // namespace vlm::app
