/*
 * Builds pipeline states, each clearing the process context's errorShown flag, and resolves a
 * state's context and its type number's class name.
 */
#include "core/state.h"

#include <iterator>

#include "core/launcher_context.h"

namespace vlm::core {

State::State(int pass) : pass(pass) { LauncherContext::Instance().errorShown = false; }

LauncherContext& State::context() const {
  return context_ ? *context_ : LauncherContext::Instance();
}

const char* State::TypeName(int type) {
  static const char* const kNames[] = {
      "State",          "PrepareState",  "RequestRemoteState", "CheckVersionState",
      "RequestPatchState", "DownloadFilesState", "ApplyUpdateState", "EnterGameState",
      "ExceptionState", "PreDownloadState"};
  // Out-of-range numbers, such as -1 or 10, give kNames[0], "State".
  return type >= 0 && type < static_cast<int>(std::size(kNames)) ? kNames[type] : kNames[0];
}

}  // namespace vlm::core
