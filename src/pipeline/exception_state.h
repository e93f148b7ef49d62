#pragma once

#include <memory>
#include <cstdint>
#include <string>

#include "core/state.h"

namespace vlm::pipeline {

// Where a failed game pass rests until the user retries or starts another run.
class ExceptionState : public core::State {
 public:
  // Copies the failing state's error fields; `failedType` is that state's type.
  ExceptionState(int errorCode, std::string errorMessage, std::string errorDetail,
                 bool showDialog, int failedType = 0, core::Failure why = {});
  static std::unique_ptr<ExceptionState> From(const core::State& failed, bool showDialog);

  int TypeId() const override { return kException; }
  void Enter(core::State* previous) override;
  void Update() override {}
  uint32_t IdleMs() const override { return kNoDeadline; }  // the dialog moves it on
  void Exit(core::State* next) override {}

  bool showDialog = false;
  int failedType = 0;
  // Set when the pass rests here waiting for an answer (disk space): the answer acts
  // only while this very state is current.
  uint64_t waitToken = 0;
};

}  // namespace vlm::pipeline
