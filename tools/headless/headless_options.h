#pragma once

#include <cstdio>
#include <string>

namespace vlm::headless {

// What the driver was asked to do.
struct HeadlessOptions {
  enum class Action { kNone, kInstall, kUpdate, kRepair, kPlay, kPreDownload, kCheck, kVerify };
  enum class Answer { kAsk, kYes, kNo };

  std::string launcherDir;  // the launcher folder; the current folder when empty
  Action action = Action::kNone;
  Answer answer = Answer::kAsk;
  int retries = 0;       // retries of a failed game pass before giving up
  bool quiet = false;    // no progress output, only results and errors
  bool json = false;     // one JSON object per line on standard output, for scripts
  std::FILE* out = stdout;  // where the driver writes; with --json the original stdout
};

// Exit codes: success, and one per way of failing.
enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,
  kExitSetup = 2,           // the launcher folder cannot be used
  kExitInterrupted = 3,     // SIGINT or SIGTERM
  kExitAlreadyRunning = 4,  // another launcher holds the instance lock
  kExitUpdateAvailable = 10,  // --check: the servers offer another version
  kExitGateFailed = 11,
  kExitRemoteMapFailed = 12,
  kExitDeclined = 13,       // a question was answered no (disk space)
  kExitDownloadFailed = 15,
  kExitApplyFailed = 16,
  kExitOtherFailure = 19,
  kExitGameDiffers = 20,    // --verify: files differ from the installed map
  kExitNotInstalled = 21,   // --verify: no installed map to check against
};

// The exit code for a game pass that failed in a state of type `stateType`.
int ExitCodeForFailure(int stateType);

}  // namespace vlm::headless
