#pragma once

// How a pipeline state reports its outcome through the fields every state has.

#include <cstdint>
#include <string>
#include <utility>

#include "core/state.h"

namespace vlm::pipeline {

// `status` outside the pre-download, whose positive values name its next step.
enum StateStatus : int32_t { kStatusWaiting = 0, kStatusDone = 1, kStatusFailed = -1 };

// The one way a state fails: the failed status and the error fields set together.
inline void Fail(core::State& state, int code, std::string message, std::string detail) {
  state.status = kStatusFailed;
  state.errorCode = code;
  state.errorMessage = std::move(message);
  state.errorDetail = std::move(detail);
}

}  // namespace vlm::pipeline
