#pragma once

#include <string>

#include "core/state.h"

namespace vlm::pipeline {

// Plans, for every file of the update set, a patch or the whole file, takes over what a
// pre-download already holds, and waits for the download engine to fetch the rest into
// the update folder.
class DownloadFilesState : public core::State {
 public:
  explicit DownloadFilesState(int pass = kGamePass) : core::State(pass) {}

  int TypeId() const override { return kDownloadFiles; }
  void Enter(core::State* previous) override;
  void Update() override;
  void Exit(core::State* next) override;
  void OnFileDone(int code, std::string path, std::string message) override;
  void OnProbeDone(int code, std::string url, bool found, std::string message) override;

  int32_t plannedCount = 0;
  int32_t doneCount = 0;

 private:
  void Plan();
  bool planned_ = false;
};

// Moves `name` from a pre-download folder into the update folder. True when the file is
// complete there and needs no transfer; a partial one is moved with its resume record so
// that its transfer resumes.
bool TakeFromPredownload(const std::string& predownloadFolder, const std::string& updateFolder,
                         const std::string& name, const std::string& md5);

}  // namespace vlm::pipeline
