// vlm-headless: the launcher's own update pipeline without a window. It runs the
// launcher pass over a launcher folder and then, on request, the game pass, with a
// progress bar on the console. Scripts and the end-to-end tests drive it.

#include <unistd.h>

#include <cstdlib>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
#include "util/format.h"

namespace vlm::headless {
namespace {

void Usage(std::FILE* out) {
  std::fprintf(out,
      "usage: vlm-headless [--dir FOLDER] [--install|--update|--repair|--play|--predownload]\n"
      "                    [--yes|--no] [--retries N] [--quiet] [--json]\n"
      "       vlm-headless [--dir FOLDER] --check|--verify [--json]\n"
      "\n"
      "Runs the launcher's update pipeline in the launcher folder FOLDER (default: the\n"
      "current folder): first the launcher's own files, then, when asked, the game.\n"
      "  --dir FOLDER         the launcher folder\n"
      "  --install, --update  bring the game to the server's version\n"
      "  --predownload        update the game, then pre-download the next version offered\n"
      "  --repair             measure every game file and fetch what differs\n"
      "  --play               bring the game up to date, then start it\n"
      "  --check              only ask the servers whether another game version is offered\n"
      "                       and print both versions (exit 0 up to date, 10 update offered)\n"
      "  --verify             only hash the installed game against its map, fetching\n"
      "                       nothing, and list what differs (exit 0 intact, 20 differs,\n"
      "                       21 no installed game)\n"
      "  --yes, --no          answer every question so (default: ask on the terminal,\n"
      "                       or no when there is none)\n"
      "  --retries N          retry a failed game pass N times (default 0)\n"
      "  --quiet              no progress output\n"
      "  --json               one JSON object per line on standard output: \"event\" is\n"
      "                       state, progress, message, question, error, or result (last)\n"
      "  -h, --help           this text\n"
      "\n"
      "example:\n"
      "  vlm-headless --dir /opt/velmora --install --yes --json\n"
      "\n"
      "exit codes: 0 done, 1 usage, 2 the folder cannot be used, 3 interrupted,\n"
      "4 another launcher runs, 10 an update is offered (--check), 11 gate request\n"
      "failed, 12 version map failed, 13 a question was answered no, 15 download failed,\n"
      "16 apply failed, 19 other, 20 installed files differ (--verify), 21 no installed\n"
      "game (--verify)\n");
}

// False with `error` set on a mistake; a mistyped option is named with the one meant.
bool ParseArguments(int argc, char** argv, HeadlessOptions& options, std::string& error) {
  using Action = HeadlessOptions::Action;
  // One table drives matching, the one-action rule and the suggestions for mistyped options.
  const std::vector<std::pair<const char*, Action>> actions = {
      {"--install", Action::kInstall}, {"--update", Action::kUpdate},
      {"--repair", Action::kRepair},   {"--play", Action::kPlay},
      {"--predownload", Action::kPreDownload}, {"--check", Action::kCheck},
      {"--verify", Action::kVerify}};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument by advancing i, so the outer loop skips it; an option in last
    // position that needs a value is an error.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        error = "missing value after " + arg;
        return false;
      }
      out = argv[++i];
      return true;
    };
    bool isAction = false;
    for (const auto& [name, action] : actions) {
      if (arg != name) continue;
      isAction = true;
      // A second action is rejected, even a repeat of the same one.
      if (options.action != Action::kNone) {
        error = "only one of --install, --update, --repair, --play, --predownload, --check, "
                "--verify";
        return false;
      }
      options.action = action;
    }
    if (isAction) continue;
    if (arg == "--dir") {
      if (!value(options.launcherDir)) return false;
    } else if (arg == "--yes") {
      options.answer = HeadlessOptions::Answer::kYes;
    } else if (arg == "--no") {
      options.answer = HeadlessOptions::Answer::kNo;
    } else if (arg == "--retries") {
      std::string text;
      if (!value(text)) return false;
      char* end = nullptr;
      long n = std::strtol(text.c_str(), &end, 10);
      // strtol must consume the whole text: "5x" leaves end on 'x', the empty text is rejected
      // explicitly, and "-1" or "1001" fail the range.
      if (text.empty() || *end != '\0' || n < 0 || n > 1000) {
        error = "--retries takes a number from 0 to 1000, not \"" + text + "\"";
        return false;
      }
      options.retries = static_cast<int>(n);
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--json") {
      options.json = true;
    } else {
      // Every accepted option is a candidate, so the nearest one can be named; an empty result
      // adds no hint.
      std::vector<std::string> known = {"--dir", "--yes", "--no", "--retries", "--quiet",
                                        "--json", "--help"};
      for (const auto& [name, action] : actions) known.push_back(name);
      error = "unknown option \"" + arg + "\"";
      const std::string nearest = util::NearestWord(arg, known);
      if (!nearest.empty()) error += "; did you mean \"" + nearest + "\"?";
      return false;
    }
  }
  return true;
}

// SIGINT and SIGTERM stop the run the way quitting the launcher does: a running patch
// is aborted, the loop ends, and the worker shuts the engine down with its records kept.
void WatchStopSignals(HeadlessShell* shell) {
  // The signal number is ignored: any stop raises the patch abort flag and asks the UI thread to
  // quit with code 3.
  platform::WatchStopRequests([shell](int) {
    core::LauncherContext::Instance().runtime.patchAbortRequested = true;
    // If the task cannot be posted, the process ends at once with code 3, running no destructors
    // and flushing no stdio buffers.
    if (!base::ThreadRegistry::PostTask(base::kUiThread,
                                        [shell] { shell->Quit(kExitInterrupted); }))
      std::_Exit(kExitInterrupted);
  });
}

}  // namespace

int Main(int argc, char** argv) {
  HeadlessOptions options;
  // Help is searched for before parsing, so -h or --help wins even beside an invalid option.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      Usage(stdout);
      return kExitOk;
    }
  }
  std::string error;
  if (!ParseArguments(argc, argv, options, error)) {
    std::fprintf(stderr, "vlm-headless: %s (vlm-headless --help lists the options)\n",
                 error.c_str());
    return kExitUsage;
  }
  if (options.json) {
    // Standard output carries only the events: whatever else prints there (the patch
    // appliers do) goes to standard error instead.
    const int events = ::dup(1);
    // If dup or fdopen fails, options.out stays stdout and the events share the original stream
    // with everything else.
    std::FILE* out = events >= 0 ? ::fdopen(events, "w") : nullptr;
    // The duplicate becomes the event stream only once fd 1 has been pointed at stderr.
    if (out && ::dup2(2, 1) >= 0) options.out = out;
  }
  // Changing to the folder first makes CurrentDir report it as the launcher folder recorded in the
  // context.
  if (!options.launcherDir.empty() && !platform::SetCurrentDir(options.launcherDir)) {
    std::fprintf(stderr, "vlm-headless: cannot use the folder %s\n", options.launcherDir.c_str());
    return kExitSetup;
  }
  auto& ctx = core::LauncherContext::Instance();
  ctx.launcherDir = platform::CurrentDir();
  // The lock object lives until Main returns, so it is held for the whole run.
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
  // The raw pointer stays usable after ownership moves, since main, which now owns the shell,
  // lives until Main returns.
  HeadlessShell* driver = shell.get();
  // Registered before the loop runs, so a stop during startup already reaches the shell.
  WatchStopSignals(driver);
  app::MainThread main(ctx, std::move(shell));
  main.Run();
  // Written after the loop has ended, so the result follows the run's other events.
  driver->EmitResult();
  return driver->exitCode();
}

}  // namespace vlm::headless

int main(int argc, char** argv) { return vlm::headless::Main(argc, argv); }
