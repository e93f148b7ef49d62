#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/state.h"
#include "core/version_map.h"

namespace vlm::pipeline {

// Compares the installed inventory with the server's map and chooses the next step.
class CheckVersionState : public core::State {
 public:
  explicit CheckVersionState(int pass = kGamePass) : core::State(pass) {}

  int TypeId() const override { return kCheckVersion; }
  void Enter(core::State* previous) override;
  void Update() override;
  void Exit(core::State* next) override { removedFiles.clear(); }

  core::SlotId localSlot;
  core::SlotId remoteSlot;
  core::SlotId updateSlot;
  std::string tmpMapPath;
  std::string mapPath;
  std::vector<std::string> removedFiles;

 private:
  void MeasureAbandonedApply();
  void SkipApplied();
  void FinishUpToDate();
};

// Where a pass with files to fetch goes next: patch planning when patches are enabled
// and a version is installed, else straight to the downloads.
std::unique_ptr<core::State> NextAfterCheck(int pass);

}  // namespace vlm::pipeline
