#include "app/modules.h"

namespace vlm::app {

void InstallModules() {}

}  // namespace vlm::app
