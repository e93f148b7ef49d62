#pragma once

#include <cstdint>
#include <string>

#include "core/state.h"

namespace vlm::pipeline {

// Fetches the files of the next game version into update/predownload/<version> while
// the installed version is played, so that its update mostly moves files. It runs
// beside the current state, started and ended only through ChangePreDownload, ticked
// after it, with results of its own routed to it.
class PreDownloadState : public core::State {
 public:
  enum Step : int32_t {
    kIdle = 0,
    kAskService = 1,
    kAskGate = 2,
    kFetchMap = 3,
    kFetchPatchList = 4,
    kTransfer = 5,
    kFinish = 6,
    kFailed = 7,
  };

  PreDownloadState() : core::State(kGamePass) {}

  int TypeId() const override { return kPreDownload; }
  void Enter(core::State* previous) override;
  void Update() override;
  void Exit(core::State* next) override;
  void OnFileDone(int code, std::string path, std::string message) override;
  void OnMemoryDone(int code, std::string url, const char* data, int size,
                    std::string message) override;
  void OnProbeDone(int code, std::string url, bool found, std::string message) override;
  void OnSpeedSample(double bytesPerSecond) override;

  bool transferring() const { return step == kTransfer; }
  uint32_t IdleMs() const override;

  int32_t step = kIdle;
  int32_t remaining = 0;

 private:
  void RunStep();
  void Fail(int code, std::string message, std::string detail, core::Failure why = {});
  void OnPredownloadMap(const std::string& body);
  void StartTransfers();
  void Finish();
  // Leaves, destroys and forgets this state; nothing may touch it afterwards.
  void EndNow();
  std::string VersionFolder() const;
  // Failed while its files were queued: they are dropped at the next tick rather than
  // fetched for nobody.
  bool dropTransfers_ = false;
  // The detached signature of the document being fetched (map or patch list).
  std::string signature_;
};

}  // namespace vlm::pipeline
