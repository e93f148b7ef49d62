#pragma once

#include <deque>
#include <string>
#include <vector>

#include "core/state.h"
#include "core/version_map.h"

namespace vlm::pipeline {

// Progress of applying one version: the names already in place, in the order applied,
// and, once every file is in place, the files of the installed version that this one no
// longer has: they are removed after its map goes live.
struct ApplyList {
  std::string version;
  std::vector<std::string> applied;
  std::vector<std::string> dropped;
};
// .\update\apply_list.txt
std::string ApplyListPath();
// Succeeds only for an object with a string "version" and an array "fileList".
bool ReadApplyList(const std::string& path, ApplyList& out);
// Writes nothing when the version is empty or nothing is applied or dropped.
bool WriteApplyList(const std::string& path, const ApplyList& list);

// What the game pass learns for its apply about the files a new version drops: whether
// the installed files came with a map (else the folder was measured, player's files and
// all), and the files that map lists and the received one does not. Worker thread.
struct DroppedGameFiles {
  bool listed = false;
  std::vector<std::string> names;
};
DroppedGameFiles& GameDroppedFiles();

// Puts the received game map in place of the installed one, then removes `dropped`: the
// files the installed map listed and the received one does not. The names are recorded
// in the apply list before the map goes live, so a run that ends part-way removes the
// rest at its next start (FinishDroppedFiles). False when the map could not be put in
// place.
bool PromoteGameMap(const std::vector<std::string>& dropped, const std::string& version);
// Removes what a recorded apply of the installed version left to remove; `installed` is
// the installed map, whose files always stay. Then the apply list goes.
void FinishDroppedFiles(const core::VersionMap& installed, const std::string& installedVersion);

// Turns what the update folder gathered into the installed version: game files in
// slices of about a second per tick with the apply list as the record, launcher files in
// one go, leaving the program, web runtime and fonts for the hand-off at exit.
class ApplyUpdateState : public core::State {
 public:
  explicit ApplyUpdateState(int pass = kGamePass) : core::State(pass) {}

  int TypeId() const override { return kApplyUpdate; }
  void Enter(core::State* previous) override;
  void Update() override;
  void Exit(core::State* next) override;

  void ApplyLauncherUpdate();
  void ApplyGameStep();

  int32_t applyTotal = 0;
  std::deque<std::string> pending;
  std::vector<std::string> failed;
  ApplyList applyList;

 private:
  bool ApplyOneGameFile(const std::string& name, bool usePatches);
};

// Runs the applier the options select; 0 on success, else the code to show.
int ApplyPatchFile(const std::string& oldFile, const std::string& newFile,
                   const std::string& patchFile);

}  // namespace vlm::pipeline
