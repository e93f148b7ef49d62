/*
 * Implements the pipeline fixture's recorders and helpers. The recording window and dialog
 * recorder stand in for the launcher's UI, and both thread ids are bound to one message loop that
 * runs on the test thread. SetUp starts nginx on the served folder, points the context at it and
 * resets the pre-download and patch fields before installing the pipeline and initialising the
 * download manager; TearDown undoes this in reverse order. Tests move everything forward with Tick
 * or TickUntil, and build the server side with Publish, WriteGate and WritePredownloadAnswer,
 * which run the real publisher tool or write straight into the served folder.
 */
#include "pipeline_harness.h"

#include <filesystem>

#include "base/thread_registry.h"
#include "core/launcher_context.h"
#include "download/download_manager.h"
#include "pipeline/pipeline.h"
#include "pipeline/pre_download_state.h"
#include "support/child_process.h"
#include "util/file_util.h"

namespace vlm::game_test {

namespace fs = std::filesystem;

// Messages may arrive from any thread, hence the lock. Every message gets 0 as its answer.
int64_t RecordingWindow::Send(uint32_t message, uint64_t wparam, int64_t lparam) {
  std::lock_guard lock(mutex_);
  messages_.push_back({message, wparam, lparam});
  return 0;
}

// The matches are copied while the lock is held, so callers can go through them without it.
std::vector<UiMessage> RecordingWindow::Of(uint32_t message) const {
  std::lock_guard lock(mutex_);
  std::vector<UiMessage> out;
  for (const auto& m : messages_)
    if (m.message == message) out.push_back(m);
  return out;
}

// The lock is taken inside Of, not here.
bool RecordingWindow::Has(uint32_t message, uint64_t wparam, int64_t lparam) const {
  for (const auto& m : Of(message))
    if (m.wparam == wparam && m.lparam == lparam) return true;
  return false;
}

void RecordingWindow::Clear() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

// at() throws std::out_of_range for an index past the recorded boxes.
std::string RecordingDialogs::ContentOf(size_t i) const {
  const auto& c = boxes.at(i).content;
  return c.key.empty() ? c.literal : c.key;
}

void PipelineTest::SetUp() {
  GameTest::SetUp();
  // The served root must exist before nginx starts on it.
  fs::create_directories(Served(""));
  testkit::NginxServer::Options options;
  options.root = Served("");
  // Empty by default; a subclass sets it, for example to "400k", before calling this SetUp.
  options.limitRate = nginxLimitRate_;
  nginx_ = std::make_unique<testkit::NginxServer>(options);
  std::string error;
  ASSERT_TRUE(nginx_->Start(&error)) << error;

  // Both ids map to the same loop, so work posted to either thread runs when the test calls
  // RunUntilIdle.
  base::ThreadRegistry::Register(base::kUiThread, &loop_);
  base::ThreadRegistry::Register(base::kWorkerThread, &loop_);
  ctx_.SetMainWindow(&window_);
  ctx_.SetDialogPresenter(&dialogs_);
  ctx_.baseConfig.allowLoopbackHttp = true;  // the fixture's nginx, plain http
  ctx_.baseConfig.gateUrls = {Url("gate")};
  // Reports and lookups go to the fixture, never to the built-in addresses.
  ctx_.baseConfig.trackUrl = Url("track");
  ctx_.baseConfig.services.ipEchoUrl = Url("ip");
  ctx_.baseConfig.services.attributionUrl = Url("attribution");
  // These fields are reset on every SetUp, so each test starts with no version slots, no
  // pre-download and the same patch settings.
  ctx_.versionSlots.ClearAll();
  ctx_.predownloadFolders.clear();
  ctx_.predownloadVersion.clear();
  ctx_.predownloadRequested = ctx_.predownloadPaused = false;
  ctx_.predownloadSize = 0;
  ctx_.runtime.patchOption = 2;
  ctx_.runtime.preDlcCheck = false;
  ctx_.msgBoxOpen = ctx_.msgBoxShown = false;
  ctx_.downloadRecord = core::DownloadRecord{};
  ctx_.runtime.forceUpdateLauncher = false;
  ctx_.runtime.patchSuffixKvdiff = false;
  // The pipeline is installed only after the context is fully set, and the download manager is
  // initialised last.
  pipeline::InstallPipeline();
  download::DownloadManager::Instance().Init();
}

void PipelineTest::TearDown() {
  // The steps run in the reverse order of SetUp, and nginx stops before the base fixture's
  // teardown.
  ctx_.ResetWorker();
  ctx_.SetMainWindow(nullptr);
  ctx_.SetDialogPresenter(nullptr);
  base::ThreadRegistry::Unregister(base::kUiThread);
  base::ThreadRegistry::Unregister(base::kWorkerThread);
  nginx_.reset();
  GameTest::TearDown();
}

// The loop runs again after the state update and the engine poll, so anything they post is handled
// in the same tick.
void PipelineTest::Tick() {
  loop_.RunUntilIdle();
  ctx_.UpdateStates();
  download::DownloadManager::Instance().Poll();
  loop_.RunUntilIdle();
}

// The condition is checked before every tick, and the deadline only after it fails, so a condition
// that holds at the deadline still gives true. There is a 2 ms sleep between ticks, and the
// default limit is 30 s.
bool PipelineTest::TickUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Tick();
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

void PipelineTest::Publish(const std::string& newDir, const std::string& version,
                           const std::string& out, const std::string& oldDir,
                           const std::string& oldVersion) {
  std::vector<std::string> args{"release", "--new", dir_.Path(newDir), "--version", version,
                                "-o", Served(out)};
  if (rootLayout_) args.push_back("--root-layout");
  // Patch arguments are added only when oldDir is given; oldVersion is passed along unchecked.
  if (!oldDir.empty())
    args.insert(args.end(), {"--old", dir_.Path(oldDir), "--old-version", oldVersion});
  auto [code, output] = test::RunProcess(VLM_PUBLISH_BIN, args, {}, 120s);
  ASSERT_EQ(code, 0) << output;
}

void PipelineTest::WriteGate(const std::string& cdn, const std::string& preDlc) {
  std::vector<std::string> args{"gate", "--dlc", Url(cdn), "-o", Served("gate/get/urls")};
  if (!preDlc.empty()) args.insert(args.end(), {"--pre-dlc", Url(preDlc)});
  // The gate folder is made here, before the publisher writes "get/urls" into it.
  fs::create_directories(Served("gate/get"));
  auto [code, output] = test::RunProcess(VLM_PUBLISH_BIN, args, {}, 30s);
  ASSERT_EQ(code, 0) << output;
}

void PipelineTest::WritePredownloadAnswer(const std::string& folder) {
  // The "info" array holds a string that is itself JSON naming the server folder.
  dir_.Write("www/gate/pre_download",
             R"({"info": ["{\"JAPAN_pc_addr\": [\")" + Url(folder) + R"(\"]}"]})");
}

void PipelineTest::InstallRelease(const std::string& tree, const std::string& sourceDir) {
  // The source folder is copied first and the served map last, so the installed map is the
  // release's even if the source folder has one of its own. LoadLocalGameVersion then reads it.
  fs::copy(dir_.Path(sourceDir), dir_.Path("game"),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::copy_file(Served(tree + "/version_map.txt"), dir_.Path("game/version_map.txt"),
                fs::copy_options::overwrite_existing);
  ctx_.LoadLocalGameVersion();
}

// Only the URI of each request is kept; ranges and the rest are dropped.
std::vector<std::string> PipelineTest::Requests() const {
  std::vector<std::string> uris;
  for (const auto& r : nginx_->Requests()) uris.push_back(r.uri);
  return uris;
}

}  // namespace vlm::game_test
