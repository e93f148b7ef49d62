#include <cstdlib>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/main_thread.h"
#include "app/modules.h"
#include "app/run_mode.h"
#include "app/single_instance.h"
#include "base/thread_registry.h"
#include "core/launcher_context.h"
#include "download/download_manager.h"
#include "platform/platform.h"
#include "util/file_util.h"

#include "core/make_version.h"
#include "core/self_update.h"
#include "core/version_map.h"

namespace vlm::app {
namespace {

// SIGTERM and SIGINT end the launcher the same way closing its window does.
void WatchTerminationSignals(core::LauncherContext& ctx) {
  platform::WatchStopRequests([&ctx](int) {
    if (!base::ThreadRegistry::PostTask(base::kUiThread, [&ctx] {
          if (auto* window = ctx.mainWindowSink()) window->Send(2028, 0, 0);
        }))
      std::_Exit(0);
  });
}

}  // namespace

int Main(int argc, char** argv) {
  std::string exe = platform::ExecutablePath();
  std::string folder, name;
  std::string dir = util::SplitPath(exe, folder, name) ? folder : ".";
  // Questions about the program are answered before it takes its folder or makes anything.
  RunMode mode = ParseRunMode(std::vector<std::string>(argv, argv + argc));
  switch (mode.kind) {
    case RunModeKind::kHelp:
      std::fputs(LauncherUsage().c_str(), stdout);
      return 0;
    case RunModeKind::kVersion: {
      std::string version;
      core::ReadMapVersion(util::JoinPath(dir, "launcher_version_map.txt"), version, "1.0.0");
      std::printf("launcher %s\n", version.c_str());
      return 0;
    }
    case RunModeKind::kUnknownOption: {
      std::string hint;
      if (!mode.arguments[1].empty()) hint = "; did you mean \"" + mode.arguments[1] + "\"?";
      std::fprintf(stderr, "launcher: unknown option \"%s\"%s (launcher --help lists them)\n",
                   mode.arguments[0].c_str(), hint.c_str());
      return 1;
    }
    default:
      break;
  }
  platform::SetCurrentDir(dir);
  // The one place the process's context and engine are taken; everything below receives them.
  auto& ctx = core::LauncherContext::Instance();
  auto& downloads = download::DownloadManager::Instance();
  ctx.launcherDir = platform::CurrentDir();

  switch (mode.kind) {
    case RunModeKind::kReplace:
      return core::RunReplaceProcess(mode.arguments[0], mode.arguments[1], mode.arguments[2]);
    // A packaging tool that could not write its map must not look like it did.
    case RunModeKind::kMakeVersion:
      return core::BuildLauncherVersionMap(mode.arguments[0]);
    case RunModeKind::kMakeDependenceVersion:
      return core::BuildDependenceVersionMap(mode.arguments[0]);
    default:
      break;
  }
  ctx.overrides = mode.overrides;

  auto instance = AcquireSingleInstance();
  if (!instance) {
    // Without a usable runtime folder there is no lock to take; say so instead of
    // quietly leaving as if another launcher ran.
    if (platform::RuntimeDir().empty()) {
      std::fprintf(stderr,
                   "launcher: the runtime folder for locks and message ports cannot be used "
                   "(it must be a folder of this user that only this user can enter)\n");
      return 2;
    }
    return 0;
  }

  WatchTerminationSignals(ctx);
  InstallModules(ctx);
  MainThread main_thread(ctx, CreateUiShell(ctx, downloads));
  main_thread.Run();
  return 0;
}

}  // namespace vlm::app

int main(int argc, char** argv) { return vlm::app::Main(argc, argv); }
