#pragma once

#include <deque>
#include <string>

#include "core/state.h"
#include "core/version_map.h"

namespace vlm::pipeline {

// Opens every pass: pauses a pre-download, takes the inventory of what is installed and
// asks the gate servers where the content is and which options apply.
class PrepareState : public core::State {
 public:
  explicit PrepareState(int pass = kGamePass) : core::State(pass) {}

  int TypeId() const override { return kPrepare; }
  void Enter(core::State* previous) override;
  void Update() override;
  void Exit(core::State* next) override;
  void OnMemoryDone(int code, std::string url, const char* data, int size,
                    std::string message) override;

  core::SlotId localSlot;
  core::SlotId remoteSlot;
  std::string mapPath;
  std::string tmpMapPath;
  std::string rootPath;
  bool skipRemoteMap = false;
  int32_t hashTotal = 0;
  std::deque<std::string> hashQueue;

 private:
  void StopPreDownload();
  void TakeLauncherInventory();
  void TakeGameInventory();
  void HashNext();
  void OnLauncherGateAnswer(const std::string& body);
  void OnGameGateAnswer(const std::string& body);
};

// The machine's public address, from the echo service, else the host's first IPv4
// address; then the start-up reports. Runs once per process in the launcher pass.
void LookupPublicAddress();

}  // namespace vlm::pipeline
