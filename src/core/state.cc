#include "core/state.h"

#include "core/launcher_context.h"

namespace vlm::core {

State::State(int pass) : pass(pass) { LauncherContext::Instance().errorShown = false; }

}  // namespace vlm::core
