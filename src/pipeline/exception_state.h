#pragma once

#include <memory>
#include <string>

#include "core/state.h"

namespace vlm::pipeline {

// Where a failed game pass rests until the user retries or starts another run.
class ExceptionState : public core::State {
 public:
  // Copies the failing state's error fields; `failedType` is that state's type.
  ExceptionState(int errorCode, std::string errorMessage, std::string errorDetail,
                 bool showDialog, int failedType = 0);
  static std::unique_ptr<ExceptionState> From(const core::State& failed, bool showDialog);

  int TypeId() const override { return kException; }
  void Enter(core::State* previous) override;
  void Update() override {}
  void Exit(core::State* next) override {}

  bool showDialog = false;
  int failedType = 0;
};

}  // namespace vlm::pipeline
