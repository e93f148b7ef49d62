#pragma once

// The update pipeline as the rest of the launcher sees it: the hook that connects it to
// the context, the reports it triggers, and what a finished pass left behind for
// observers on other threads (the headless driver, tests).

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace vlm::core {
class State;
}

namespace vlm::pipeline {

// Registers the state factory, the transition trace and the per-tick download poll with
// the context. Called once before the worker starts.
void InstallPipeline();

// For a state that changed the skin package: the skin is reloaded on the UI thread, then
// the game is entered if the asking state is still current (a newer pass started
// meanwhile is left alone). Call from the current state on the worker thread.
void ReloadSkinThenEnterGame();

// ".kvdiff" or ".patch", as the runtime's probe learnt it.
const char* PatchSuffix();

// Usage reports the pipeline triggers. The telemetry module fills them; empty ones
// are skipped.
struct Reports {
  std::function<void(const std::string& text)> exception;
  std::function<void(const std::string& action)> speed;
  std::function<void(const std::string& actionId, const std::string& event, bool onlyWhenMoving)>
      downloadStats;
  // After the public address is known: the start-up reports.
  std::function<void()> startup;
};
Reports& reports();

// How passes went, published by the worker for other threads.
struct PassOutcome {
  enum Kind : int { kRunning = 0, kDone = 1, kFailed = 2, kParked = 3 };
  int serial = 0;       // number of passes started so far
  int pass = -1;        // 0 launcher, 1 game, of the newest pass
  int kind = kRunning;
  int failedType = 0;   // type of the state that failed
  int errorCode = 0;
  std::string errorMessage;
  std::string errorDetail;
  // The newest launcher pass that ended in a failure (the pass goes on silently).
  int launcherFailedType = 0;
  std::string launcherFailure;
  int stateChanges = 0;  // grows with every Enter of a pipeline state
};
PassOutcome LastOutcome();

// Called by the states (worker thread).
void NotePassStarted(int pass);
void NoteStateEntered();
// `failed` carries the error fields; `failedType` names the state that failed.
void NotePassEnded(int kind, int failedType, const core::State* failed);
// A launcher pass that failed goes on silently; observers still learn why.
void NoteLauncherFailure(const core::State& failed);

}  // namespace vlm::pipeline
