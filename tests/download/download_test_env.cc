/*
 * Provides the shared download-test fixture. Callbacks copy each engine result into a process-wide
 * Results store, together with the failure cause the engine reports during that call. SetUp points
 * the launcher context at a temp folder, resets the settings, registers the inline UI runner and
 * recording window, and initialises the engine. Tests then drive the engine from their own thread
 * through PollUntil.
 */
#include "download_test_env.h"

#include <thread>

#include "base/thread_registry.h"
#include "core/launcher_context.h"
#include "util/file_util.h"

namespace vlm::download::test {

// Filters a locked snapshot, so messages sent while filtering do not affect the result.
std::vector<UiMessage> RecordingWindow::Messages(uint32_t message) {
  std::vector<UiMessage> out;
  for (const auto& m : Messages())
    if (m.message == message) out.push_back(m);
  return out;
}

Results& results() {
  // A function-local static is created on first use and lives across tests; SetUp clears it each
  // time.
  static Results r;
  return r;
}

void RecordFile(int id, int code, const std::string& path, const std::string& message) {
  // The failure cause is read inside the callback because it describes the call being reported.
  results().files.push_back({id, code, path, message, DownloadManager::Instance().resultFailure()});
}

void RecordMemory(int id, int code, const std::string& url, const char* data, size_t size,
                  const std::string& message) {
  // The engine promises a zero byte after the data.
  EXPECT_EQ(data[size], '\0');
  results().memory.push_back(
      {id, code, url, std::string(data, size), message, DownloadManager::Instance().resultFailure()});
}

void RecordProbe(int id, int code, const std::string& url, bool found, const std::string& message) {
  results().probes.push_back({id, code, url, found, message, DownloadManager::Instance().resultFailure()});
}

void RecordSpeed(int id, double bytesPerSecond) {
  results().speeds.push_back(bytesPerSecond);
  // Forwards the reading so the engine's own speed accounting sees it, as in the real pipeline.
  DownloadManager::Instance().AddSpeedSample(bytesPerSecond);
}

void DownloadTest::SetUp() {
  results().Clear();
  auto& context = core::LauncherContext::Instance();
  context.launcherDir = dir_.path();
  util::MakeDirs(context.SaveDir());
  // Resetting the base config and the tuning (below) keeps a previous test's changes from leaking
  // in.
  context.baseConfig = core::BaseConfig{};
  // The fixture servers speak plain http on 127.0.0.1.
  context.baseConfig.allowLoopbackHttp = true;
  context.settings.downloadLimit = context.settings.predlcLimit = false;
  context.settings.downloadSpeed = context.settings.predlcSpeed = 0;
  context.runtime.useWebExtraParam = false;
  base::ThreadRegistry::Register(base::kUiThread, &ui_);
  context.SetMainWindow(&window_);
  manager().tuning = DownloadManager::Tuning{};
  manager().Init();
}

void DownloadTest::TearDown() {
  // Shutdown comes first, before the window and UI runner it may still post to are detached.
  manager().Shutdown();
  auto& context = core::LauncherContext::Instance();
  context.SetMainWindow(nullptr);
  base::ThreadRegistry::Unregister(base::kUiThread);
  context.launcherDir.clear();
}

void DownloadTest::Reinit() {
  manager().Shutdown();
  manager().Init();
}

bool DownloadTest::PollUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The deadline is checked only after done() fails, so a condition that already holds returns
    // true at once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    manager().Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool DownloadTest::PollUntilFiles(size_t count) {
  return PollUntil([&] { return results().files.size() >= count; });
}

}  // namespace vlm::download::test
