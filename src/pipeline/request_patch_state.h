#pragma once

#include <string>

#include "core/state.h"
#include "core/version_map.h"

namespace vlm::pipeline {

// Fetches the list of patches published for the installed version.
class RequestPatchState : public core::State {
 public:
  explicit RequestPatchState(int pass = kGamePass) : core::State(pass) {}

  int TypeId() const override { return kRequestPatch; }
  void Enter(core::State* previous) override;
  void Update() override;
  void Exit(core::State* next) override {}
  void OnMemoryDone(int code, std::string url, const char* data, int size,
                    std::string message) override;

  core::SlotId patchSlot;
  // The list's detached signature, fetched first when the publisher's key is configured.
  std::string signature;
};

}  // namespace vlm::pipeline
