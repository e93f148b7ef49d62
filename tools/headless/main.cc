// vlm-headless: the launcher's own update pipeline without a window. It runs the
// launcher pass over a launcher folder and then, on request, the game pass, with a
// progress bar on the console. Scripts and the end-to-end tests drive it.

#include <cstdlib>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "app/main_thread.h"
#include "app/modules.h"
#include "base/thread_registry.h"
#include "core/game_client.h"
#include "core/launcher_context.h"
#include "headless_options.h"
#include "headless_shell.h"
#include "pipeline/pipeline.h"
#include "platform/platform.h"
#include "util/file_util.h"

namespace vlm::headless {
namespace {

void Usage(std::FILE* out) {
  std::fprintf(out,
      "usage: vlm-headless [--dir FOLDER] [--install|--update|--repair|--play|--predownload]\n"
      "                    [--yes|--no] [--retries N] [--quiet]\n"
      "\n"
      "Runs the launcher's update pipeline in the launcher folder FOLDER (default: the\n"
      "current folder): first the launcher's own files, then, when asked, the game.\n"
      "  --install, --update  bring the game to the server's version\n"
      "  --predownload        update the game, then pre-download the next version offered\n"
      "  --repair             measure every game file and fetch what differs\n"
      "  --play               bring the game up to date, then start it\n"
      "  --yes, --no          answer every question so (default: ask on the terminal,\n"
      "                       or no when there is none)\n"
      "  --retries N          retry a failed game pass N times (default 0)\n"
      "  --quiet              no progress output\n"
      "\n"
      "exit codes: 0 done, 1 usage, 2 the folder cannot be used, 3 interrupted,\n"
      "4 another launcher runs, 11 gate request failed, 12 version map failed,\n"
      "13 a question was answered no, 15 download failed, 16 apply failed, 19 other\n");
}

bool ParseArguments(int argc, char** argv, HeadlessOptions& options) {
  using Action = HeadlessOptions::Action;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto setAction = [&](Action action) {
      if (options.action != Action::kNone) return false;
      options.action = action;
      return true;
    };
    if (arg == "--dir" && i + 1 < argc) {
      options.launcherDir = argv[++i];
    } else if (arg == "--install") {
      if (!setAction(Action::kInstall)) return false;
    } else if (arg == "--update") {
      if (!setAction(Action::kUpdate)) return false;
    } else if (arg == "--repair") {
      if (!setAction(Action::kRepair)) return false;
    } else if (arg == "--play") {
      if (!setAction(Action::kPlay)) return false;
    } else if (arg == "--predownload") {
      if (!setAction(Action::kPreDownload)) return false;
    } else if (arg == "--yes") {
      options.answer = HeadlessOptions::Answer::kYes;
    } else if (arg == "--no") {
      options.answer = HeadlessOptions::Answer::kNo;
    } else if (arg == "--retries" && i + 1 < argc) {
      char* end = nullptr;
      long n = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || n < 0 || n > 1000) return false;
      options.retries = static_cast<int>(n);
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else {
      return false;
    }
  }
  return true;
}

// SIGINT and SIGTERM stop the run the way quitting the launcher does: a running patch
// is aborted, the loop ends, and the worker shuts the engine down with its records kept.
void WatchStopSignals(HeadlessShell* shell) {
  platform::WatchStopRequests([shell](int) {
    core::LauncherContext::Instance().runtime.patchAbortRequested = true;
    if (!base::ThreadRegistry::PostTask(base::kUiThread,
                                        [shell] { shell->Quit(kExitInterrupted); }))
      std::_Exit(kExitInterrupted);
  });
}

}  // namespace

int Main(int argc, char** argv) {
  HeadlessOptions options;
  if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    Usage(stdout);
    return kExitOk;
  }
  if (!ParseArguments(argc, argv, options)) {
    Usage(stderr);
    return kExitUsage;
  }
  if (!options.launcherDir.empty() && !platform::SetCurrentDir(options.launcherDir)) {
    std::fprintf(stderr, "vlm-headless: cannot use the folder %s\n", options.launcherDir.c_str());
    return kExitSetup;
  }
  auto& ctx = core::LauncherContext::Instance();
  ctx.launcherDir = platform::CurrentDir();
  auto instance = platform::InstanceLock::TryAcquire(core::kLauncherMarker);
  if (!instance) {
    // No lock without a usable runtime folder: that is not another launcher.
    if (platform::RuntimeDir().empty()) {
      std::fprintf(stderr,
                   "vlm-headless: the runtime folder for locks and message ports cannot be used "
                   "(it must be a folder of this user that only this user can enter)\n");
      return kExitSetup;
    }
    std::fprintf(stderr, "vlm-headless: another launcher is running for this user\n");
    return kExitAlreadyRunning;
  }

  app::InstallModules(ctx);

  auto shell = std::make_unique<HeadlessShell>(options);
  HeadlessShell* driver = shell.get();
  WatchStopSignals(driver);
  app::MainThread main(ctx, std::move(shell));
  main.Run();
  return driver->exitCode();
}

}  // namespace vlm::headless

int main(int argc, char** argv) { return vlm::headless::Main(argc, argv); }
