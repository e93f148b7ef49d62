#pragma once

#include <string>

namespace vlm::headless {

// What the driver was asked to do.
struct HeadlessOptions {
  enum class Action { kNone, kInstall, kUpdate, kRepair, kPlay, kPreDownload };
  enum class Answer { kAsk, kYes, kNo };

  std::string launcherDir;  // the launcher folder; the current folder when empty
  Action action = Action::kNone;
  Answer answer = Answer::kAsk;
  int retries = 0;       // retries of a failed game pass before giving up
  bool quiet = false;    // no progress output, only results and errors
};

// Exit codes: success, and one per way of failing.
enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,
  kExitSetup = 2,           // the launcher folder cannot be used
  kExitInterrupted = 3,     // SIGINT or SIGTERM
  kExitAlreadyRunning = 4,  // another launcher holds the instance lock
  kExitGateFailed = 11,
  kExitRemoteMapFailed = 12,
  kExitDeclined = 13,       // a question was answered no (disk space)
  kExitDownloadFailed = 15,
  kExitApplyFailed = 16,
  kExitOtherFailure = 19,
};

// The exit code for a game pass that failed in a state of type `stateType`.
int ExitCodeForFailure(int stateType);

}  // namespace vlm::headless
