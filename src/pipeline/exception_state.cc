/*
 * Builds the resting state for a failed game pass from the failing state's error fields. On entry
 * it records how the pass ended and, when asked to, shows the error with a retry button.
 */
#include "pipeline/exception_state.h"

#include "core/launcher_context.h"
#include "core/messages.h"
#include "pipeline/pipeline.h"
#include "pipeline/show_error.h"

namespace vlm::pipeline {

ExceptionState::ExceptionState(int code, std::string message, std::string detail,
                               bool dialog, int failed, core::Failure why)
    : core::State(kGamePass), showDialog(dialog), failedType(failed) {
  // The error fields belong to the base class, so they are set in the body.
  failure = std::move(why);
  errorCode = code;
  errorMessage = std::move(message);
  errorDetail = std::move(detail);
}

std::unique_ptr<ExceptionState> ExceptionState::From(const core::State& failed, bool showDialog) {
  return std::make_unique<ExceptionState>(failed.errorCode, failed.errorMessage, failed.errorDetail,
                                          showDialog, failed.TypeId(), failed.failure);
}

void ExceptionState::Enter(core::State* previous) {
  auto& ctx = context();
  NoteStateEntered();
  ctx.PostToUi(core::kMsgRefreshMain, 0, 0);
  ctx.errorShown = true;
  // With a dialog the pass counts as failed, without one as parked; this state's copied fields
  // fill the outcome.
  NotePassEnded(showDialog ? PassOutcome::kFailed : PassOutcome::kParked, failedType, this);
  if (showDialog) {
    ShowError(*this, "STRING_CANCEL", "STRING_ERROR_RETRY", [](bool retry) {
      // Retry restarts the game update with both flags set.
      if (retry) core::LauncherContext::Instance().RestartGameUpdate(true, true);
    });
  }
}

}  // namespace vlm::pipeline
