#include "app/modules.h"

#include "core/self_update.h"
#include "download/download_manager.h"
#include "pipeline/pipeline.h"
#include "pipeline/pre_download_state.h"
#include "telemetry/telemetry.h"

namespace vlm::app {

void InstallModules() {
  download::InstallDownloadEngine();
  core::InstallSelfUpdateHooks();
  telemetry::InstallTelemetry();
  pipeline::InstallPipeline();
  pipeline::InstallPreDownload();
}

}  // namespace vlm::app
