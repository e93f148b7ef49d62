#include "pipeline/enter_game_state.h"

#include "core/launcher_context.h"
#include "core/messages.h"
#include "pipeline/pipeline.h"

namespace vlm::pipeline {

void EnterGameState::Enter(core::State* previous) {
  NoteStateEntered();
  core::LauncherContext::Instance().PostToUi(core::kMsgRefreshMain, 0, 0);
  status = 0;
  NotePassEnded(PassOutcome::kDone, 0, nullptr);
}

}  // namespace vlm::pipeline
