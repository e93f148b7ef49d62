#pragma once

#include <functional>
#include <string>

#include "core/state.h"

namespace vlm::pipeline {

// The detail line of an update error: code, a line break, the text, and the URL, path
// or body in parentheses, each only when present.
std::string ComposeErrorText(const core::State& state);

// Reports the error of `state` and asks the user through the error box; `callback`
// receives true when the yes-button is chosen. An empty key leaves that button blank.
void ShowError(const core::State& state, const std::string& noButtonKey,
               const std::string& yesButtonKey, std::function<void(bool)> callback);

}  // namespace vlm::pipeline
