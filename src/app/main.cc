#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/main_thread.h"
#include "app/modules.h"
#include "app/run_mode.h"
#include "app/single_instance.h"
#include "base/thread_registry.h"
#include "core/launcher_context.h"
#include "platform/platform.h"
#include "util/file_util.h"

#if __has_include("core/make_version.h")
#include "core/make_version.h"
#define VLM_HAVE_MAKE_VERSION 1
#endif
#if __has_include("core/self_update.h")
#include "core/self_update.h"
#define VLM_HAVE_SELF_UPDATE 1
#endif

namespace vlm::app {
namespace {

// SIGTERM and SIGINT end the launcher the same way closing its window does.
void WatchTerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int sig = 0;
    sigwait(&set, &sig);
    if (!base::ThreadRegistry::PostTask(base::kUiThread, [] {
          auto& ctx = core::LauncherContext::Instance();
          if (ctx.mainWindow) ctx.mainWindow->Send(2028, 0, 0);
        }))
      _exit(0);
  }).detach();
}

int RunReplace(const std::vector<std::string>& args) {
#ifdef VLM_HAVE_SELF_UPDATE
  return core::RunReplaceProcess(args[0], args[1], args[2]);
#else
  int wait_ms = 4000;
  std::string env = platform::GetEnv("VLM_REPLACE_WAIT_MS");
  if (!env.empty()) wait_ms = std::stoi(env);
  std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
  if (!args[0].empty() && !args[1].empty()) util::CopyFile(args[0], args[1]);
  if (!args[2].empty()) platform::StartProcess(args[2], {});
  platform::SelfDelete(platform::ExecutablePath());
  return 0;
#endif
}

int MakeVersion(RunModeKind kind, const std::string& version) {
#ifdef VLM_HAVE_MAKE_VERSION
  if (kind == RunModeKind::kMakeVersion) core::BuildLauncherVersionMap(version);
  else core::BuildDependenceVersionMap(version);
#endif
  return 0;
}

}  // namespace

int Main(int argc, char** argv) {
  std::string exe = platform::ExecutablePath();
  std::string folder, name;
  std::string dir = util::SplitPath(exe, folder, name) ? folder : ".";
  platform::SetCurrentDir(dir);
  auto& ctx = core::LauncherContext::Instance();
  ctx.launcherDir = platform::CurrentDir();

  RunMode mode = ParseRunMode(std::vector<std::string>(argv, argv + argc));
  switch (mode.kind) {
    case RunModeKind::kReplace:
      RunReplace(mode.arguments);
      return 0;
    case RunModeKind::kMakeVersion:
    case RunModeKind::kMakeDependenceVersion:
      MakeVersion(mode.kind, mode.arguments[0]);
      return 0;
    case RunModeKind::kNormal:
      break;
  }
  ctx.overrides = mode.overrides;

  auto instance = AcquireSingleInstance();
  if (!instance) return 0;

  WatchTerminationSignals();
  InstallModules();
  MainThread main_thread(CreateUiShell());
  main_thread.Run();
  return 0;
}

}  // namespace vlm::app

int main(int argc, char** argv) { return vlm::app::Main(argc, argv); }
