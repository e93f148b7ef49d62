#include "app/modules.h"

#include "core/self_update.h"
#include "telemetry/telemetry.h"

namespace vlm::app {

void InstallModules() {
  core::InstallSelfUpdateHooks();
  telemetry::InstallTelemetry();
}

}  // namespace vlm::app
