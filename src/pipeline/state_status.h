#pragma once

// How a pipeline state reports its outcome through the fields every state has.

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "core/state.h"

namespace vlm::pipeline {

// `status` outside the pre-download, whose positive values name its next step.
enum StateStatus : int32_t { kStatusWaiting = 0, kStatusDone = 1, kStatusFailed = -1 };

// The one way a state fails: the failed status, the error fields and why, set together.
// What is kept of the texts is capped here, before anything shows or stores them: a
// refused map of many megabytes would otherwise travel whole to the box and the log.
inline void Fail(core::State& state, int code, std::string message, std::string detail,
                 core::Failure why) {
  state.status = kStatusFailed;
  state.errorCode = code;
  state.errorMessage = core::CapDetail(message);
  state.errorDetail = core::CapDetail(detail);
  state.failure = std::move(why);
}

inline void Fail(core::State& state, int code, std::string message, std::string detail,
                 core::FailureKind kind) {
  Fail(state, code, std::move(message), std::move(detail), core::Failure{kind, {}, 0});
}

// Why a write into `folder` failed just now, from the system's error number; a refusal
// the number does not explain is taken as one of permission.
inline core::Failure WriteFailure(std::string folder, int error = errno) {
  core::FailureKind kind = core::FailureOfWrite(error);
  if (kind == core::FailureKind::kNone) kind = core::FailureKind::kNoPermission;
  return core::Failure{kind, std::move(folder), 0};
}

}  // namespace vlm::pipeline
