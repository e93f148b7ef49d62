#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/disk_need.h"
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

// What the pass's plan (its update map and patch list) writes, less what is on the disk.
core::PassWrites PlannedWrites(int pass);
// Changes to `next()` when the volumes have room for `writes`; otherwise parks the pass
// (`asking` names it) until the player answers the box: continue anyway, or stay.
void GoOnIfRoom(core::State& asking, const core::PassWrites& writes,
                std::function<std::unique_ptr<core::State>()> next);

}  // namespace vlm::pipeline
