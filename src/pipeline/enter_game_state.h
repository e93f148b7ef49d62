#pragma once

#include "core/state.h"

namespace vlm::pipeline {

// Where every update pass ends and the launcher waits between passes.
class EnterGameState : public core::State {
 public:
  EnterGameState() : core::State(kGamePass) {}

  int TypeId() const override { return kEnterGame; }
  void Enter(core::State* previous) override;
  void Update() override {}
  void Exit(core::State* next) override {}
};

}  // namespace vlm::pipeline
