#pragma once

#include <string>

#include "core/state.h"
#include "core/version_map.h"

namespace vlm::pipeline {

// Fetches the pass's version map from the content servers.
class RequestRemoteState : public core::State {
 public:
  explicit RequestRemoteState(int pass = kGamePass) : core::State(pass) {}

  int TypeId() const override { return kRequestRemote; }
  void Enter(core::State* previous) override;
  void Update() override;
  void Exit(core::State* next) override {}
  void OnMemoryDone(int code, std::string url, const char* data, int size,
                    std::string message) override;

  core::SlotId remoteSlot;
  std::string tmpMapPath;
};

// Records the version of a received game map in `remoteMapVersion` (what is being
// installed), from the slot or else from what reading the map found.
void NoteRemoteMapVersion(const core::VersionMap& remote, const core::MapFacts& facts);
// Whether the version a server's map states may be used at all: it names folders and
// request paths, so a game version must be A_B_C and any version plain text.
bool MapVersionUsable(int pass, const std::string& version);
// `remoteGameVersion` (what the reports name) from the map file written to `tmpMapPath`,
// which reading it as `facts` found.
void NoteRemoteVersionText(const std::string& tmpMapPath, const core::MapFacts& facts);

}  // namespace vlm::pipeline
