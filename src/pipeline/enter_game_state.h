#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/tick.h"
#include "core/state.h"

namespace vlm::pipeline {

// Where every update pass ends and the launcher waits between passes. On entry it asks
// for the launcher restart after a launcher update, or starts the game when the pass
// was started to play. While current it refreshes the main window's content, re-runs
// the whole update now and then, and checks in the background for a newer game
// version and for a version that can be pre-downloaded.
class EnterGameState : public core::State {
 public:
  explicit EnterGameState(const base::TickClock& clock = base::SystemTickClock())
      : core::State(kGamePass), clock_(clock) {}

  int TypeId() const override { return kEnterGame; }
  void Enter(core::State* previous) override;
  void Update() override;
  uint32_t IdleMs() const override;
  void Exit(core::State* next) override {}
  void OnMemoryDone(int code, std::string url, const char* data, int size,
                    std::string message) override;

  // Step 1 of the background check; Update runs it when its period has passed.
  void StartBackgroundCheck();
  // What installing the servers' release writes, published for the install dialog: the
  // gate's servers, then their map. Runs inside the call, like the background check.
  void LookAtInstallSize();
  // Final step: what the pre-download corner should offer.
  static void EvaluatePredownload();

  uint32_t refreshPeriod = 0;
  uint32_t recheckPeriod = 0;
  uint32_t predownloadCheckPeriod = 0;
  enum CheckStep : int32_t {
    kCheckIdle = 0,
    kCheckPredownloadService = 1,
    kCheckGate = 2,
    kCheckGameMap = 3,
    kCheckPredownloadMap = 4,
    kCheckPredownloadPatches = 5,
    kCheckInstallGate = 6,
    kCheckInstallMap = 7,
  };
  CheckStep checkStep = kCheckIdle;
  std::vector<std::string> checkCdnServers;
  std::vector<std::string> predownloadServers;

  // The first background check after entering comes this long after it, however long
  // the machine has been up: a launcher started with the system learns of a newer
  // release as soon as one started later does.
  static constexpr uint32_t kFirstCheckDelayMs = 5000;

  // Shared by every EnterGameState of the process.
  static uint32_t lastRefreshTick;
  static uint32_t lastRecheckTick;
  static uint32_t lastPredownloadCheckTick;

  static uint32_t RefreshPeriodFor(int32_t refreshInterval);
  static uint32_t RecheckPeriodFor(int32_t updateInterval);
  static uint32_t PredownloadCheckPeriodFor(int32_t updateInterval);

 private:
  const base::TickClock& clock_;
  // The periodic refresh counts from the first entering of the process, not from boot.
  static bool refreshCounting_;

  void AskForLauncherRestart();
  void StartGame();
  void OnPredownloadAnswer(const std::string& body);
  void OnGateAnswer(const std::string& body);
  void OnRemoteGameMap(const std::string& body);
  void OnPredownloadMap(const std::string& body);
  void OnPredownloadPatchList(const std::string& body);
  void OnInstallGate(const std::string& body);
  void OnInstallMap(const std::string& body, const std::string& signature);
  std::string installMapSignature_;
};

}  // namespace vlm::pipeline
