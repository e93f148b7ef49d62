#pragma once

#include <functional>
#include <string>

#include "core/state.h"

namespace vlm::pipeline {

// The detail line of an update error: code, a line break, the text, and the URL, path
// or body in parentheses, each only when present.
std::string ComposeErrorText(const core::State& state);

// What the player reads for the failure of `state`: the text of its failure's kind in
// the current language, with the folder and the room it lacks filled in.
std::string FailureText(const core::State& state);

// Reports the error of `state`, appends it to the launcher's log and asks the user
// through the error box; `callback` receives true when the yes-button is chosen. An
// empty key leaves that button blank. While an error box is open no second one is
// stacked over it: the later failure goes to the log and its callback hears "no".
void ShowError(const core::State& state, const std::string& noButtonKey,
               const std::string& yesButtonKey, std::function<void(bool)> callback);
// The pipeline is being installed over a new window and dialogs: no error box is open.
void ForgetErrorBox();

}  // namespace vlm::pipeline
