#include "app/modules.h"

#include "core/self_update.h"
#include "pipeline/pre_download_state.h"
#include "telemetry/telemetry.h"

namespace vlm::app {

void InstallModules() {
  core::InstallSelfUpdateHooks();
  telemetry::InstallTelemetry();
  pipeline::InstallPreDownload();
}

}  // namespace vlm::app
