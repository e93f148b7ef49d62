// Task engine: the transfer pool, Poll, completion and retries, cancel, pause, the speed
// limit, and the progress and speed messages of the current job.
#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "base/tick.h"
#include "core/address_policy.h"
#include "core/launcher_context.h"
#include "core/messages.h"
#include "download/download_manager.h"
#include "platform/connections.h"
#include "platform/platform.h"
#include "util/format.h"
#include "util/file_util.h"

namespace vlm::download {
namespace {

constexpr long kLowSpeedLimit = 100;  // bytes per second
constexpr long kLowSpeedTime = 60;    // seconds

int TransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* task = static_cast<DownloadTask*>(user);
  DownloadManager& manager = DownloadManager::Instance();
  if (!manager.IsActive(task)) return 0;
  // A paused transfer receives nothing by choice; the time counts from the resume.
  if (manager.isPaused) {
    task->lastDataTick = manager.clock->Now();
  } else if (base::TickDiff(manager.clock->Now(), task->lastDataTick) >= manager.tuning.stallMs) {
    task->stalled = true;
    return 1;  // ends the transfer; its segment is tried again like any failed one
  }
  if (!task->onProgress) return 0;
  curl_off_t speed = 0;
  if (curl_easy_getinfo(task->transfer, CURLINFO_SPEED_DOWNLOAD_T, &speed) != CURLE_OK) return 0;
  manager.currentTransferFile = task->localFile;
  task->onProgress(task->callerId, static_cast<double>(speed));
  return 0;
}

// Under a speed cap the connection buffers about a second of data, not the megabytes the
// system would grant: read at the capped rate, those would keep arriving for half a
// minute after the server is gone, and the player would see a dead download move on.
int LimitBuffer(void* user, curl_socket_t socket, curlsocktype purpose) {
  const auto* task = static_cast<const DownloadTask*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && task->speedCap > 0) {
    constexpr int64_t kLeast = 64 * 1024, kMost = 4 * 1024 * 1024;
    platform::LimitReceiveBuffer(static_cast<intptr_t>(socket),
                                 static_cast<int>(std::clamp(task->speedCap, kLeast, kMost)));
  }
  return CURL_SOCKOPT_OK;
}

void PostToUi(uint32_t message, uint64_t wparam, int64_t lparam) {
  core::LauncherContext::Instance().PostToUi(message, wparam, lparam);
}

}  // namespace

// ---- Transfer handles ----------------------------------------------------------------------------

CURL* DownloadManager::NewPoolHandle() {
  CURL* handle = curl_easy_init();
  if (!handle) throw std::runtime_error("curl_easy_init failed");
  // The HTTP version and connection sharing are chosen at each start (StartTask).
  ApplyTls(handle);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DownloadManager::WriteCallback);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 10L);
  // A slow but moving transfer is never cut off (a large file at the lowest speed limit
  // takes longer than any fixed total); a stalled one is, after a minute.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kLowSpeedTime);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &TransferInfo);
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, 500000L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  return handle;
}

void DownloadManager::RefillPool() {
  for (int i = 0; i < 5; ++i) handlePool.push_back(NewPoolHandle());
}

bool DownloadManager::IsActive(const DownloadTask* task) {
  std::lock_guard lock(managerLock);
  return std::find(activeTasks.begin(), activeTasks.end(), task) != activeTasks.end();
}

size_t DownloadManager::activeCount() {
  std::lock_guard lock(managerLock);
  return activeTasks.size();
}

int64_t DownloadManager::SpeedCap(int mode) const {
  return SpeedCapOf(core::LauncherContext::Instance().settings, mode);
}

int64_t DownloadManager::SpeedCapOf(const core::Settings& settings, int mode) {
  bool limited = mode == 1 ? settings.predlcLimit : settings.downloadLimit;
  int64_t speed = mode == 1 ? settings.predlcSpeed : settings.downloadSpeed;
  // 204 bytes per KB: five transfers together stay near the configured KB/s.
  return limited && speed > 0 ? speed * 204 : 0;
}

// ---- Starting and finishing tasks ------------------------------------------------------------------

bool DownloadManager::StartTask(DownloadTask* task, std::string& failure) {
  try {
    // Nothing is opened or written for an address that may not be reached.
    const std::string& target = activeServers.at(static_cast<size_t>(task->serverIndex));
    if (!core::IsAllowedAddress(target, allowLoopbackHttp))
      throw std::runtime_error(core::RefusedAddressText(target));
    const int64_t cap = modeCaps_[downloadMode == 1 ? 1 : 0].load();
    FinishTask(task, 0, "prepare", false, false);

    // A link where a folder or the file belongs is replaced, in the same act as the open:
    // data is only ever written into the launcher's own folders.
    std::string folder, name;
    util::SplitPath(task->localFile, folder, name);
    std::FILE* file = OpenBelowRoot(task->localFile, platform::BelowMode::kInPlace);
    if (!file) {
      const int error = errno;
      const core::FailureKind kind = core::FailureOfWrite(error);
      task->failure = core::Failure{
          kind == core::FailureKind::kNone ? core::FailureKind::kNoPermission : kind, folder, 0};
      failure = "open:(" + task->localFile + ") failed,errno:" + std::to_string(error);
      return false;
    }
    // libcurl hands over at most 16 KiB a call; a large buffer turns that into few
    // writes. It is flushed before every record save, so the record never runs ahead.
    std::setvbuf(file, nullptr, _IOFBF, 1 << 20);
    task->file = file;
    task->fileOffset = -1;

    if (handlePool.empty()) RefillPool();
    const std::string& server = activeServers.at(static_cast<size_t>(task->serverIndex));
    CURL* handle = handlePool.front();
    handlePool.erase(handlePool.begin());
    task->transfer = handle;

    // File names come from version maps and may hold blanks, "#" or "%".
    std::string url = JoinUrl(server, util::EncodeUrlPath(task->path));
    if (core::LauncherContext::Instance().runtime.useWebExtraParam) url += "?t=" + std::to_string(pollTick);
    const std::string range = std::to_string(task->position) + "-" + std::to_string(task->end);
    task->errorText[0] = '\0';
    task->transferStart = task->position;
    task->wholeFileAnswer = false;
    task->throttled = false;
    task->writeErrno = 0;
    task->stalled = false;
    task->failure = {};
    task->lastDataTick = clock->Now();
    task->speedCap = cap;
    // Plain HTTP stays HTTP/1.1: an h2c upgrade cannot be confirmed before the first
    // answer has ended, so every transfer waiting for it would start only after that.
    // Over TLS each transfer gets a connection of its own unless tuned otherwise.
    const bool tls = url.rfind("https://", 0) == 0;
    const bool http2 = tls && tuning.tls != Tuning::Tls::kHttp11;
    const bool shared = http2 && tuning.tls == Tuning::Tls::kHttp2Shared;
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION,
                     http2 ? static_cast<long>(CURL_HTTP_VERSION_2TLS)
                           : static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_PIPEWAIT, shared ? 1L : 0L);
    curl_multi_setopt(multiHandle, CURLMOPT_PIPELINING,
                      shared ? CURLPIPE_MULTIPLEX : CURLPIPE_NOTHING);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    LimitRedirects(handle, url);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, task);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, task);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
    // The shared byte budget is the limit; a cap of its own would hold a lone transfer
    // (the tail of a download) to a fifth of it.
    curl_easy_setopt(handle, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t{0});
    curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, &LimitBuffer);
    curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, task);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, task->errorText);
    if (curl_multi_add_handle(multiHandle, handle) != CURLM_OK)
      throw std::runtime_error("curl_multi_add_handle failed");
    return true;
  } catch (const std::exception& e) {
    FinishTask(task, -1, "start task failed", false, false);
    task->failure = core::Failure{core::FailureKind::kNetwork, {}, 0};
    failure = e.what();
    Trace("start task failed:" + task->path + ":" + failure + "\n");
    return false;
  }
}

void DownloadManager::FinishTask(DownloadTask* task, int code, const std::string& message,
                                 bool notify, bool free) {
  if (task->file) {
    std::fclose(task->file);
    task->file = nullptr;
    task->fileOffset = -1;
  }
  if (task->transfer) {
    if (multiHandle) curl_multi_remove_handle(multiHandle, task->transfer);
    handlePool.push_back(task->transfer);
    task->transfer = nullptr;
  }
  if (notify && task->onDone) {
    resultFailure_ = code < 0 ? task->failure : core::Failure{};
    if (code < 0 && resultFailure_.kind == core::FailureKind::kNone)
      resultFailure_.kind = core::FailureKind::kNetwork;
    task->onDone(task->callerId, code, task->path, message);
  }
  if (code == 0 && message.empty()) {
    const std::string record = task->localFile + ".cfg";
    if (util::FileExists(record)) util::RemoveFile(record);
  }
  if (free) delete task;
}

bool DownloadManager::NextAttempt(DownloadTask* task) {
  // An attempt that moved the segment on is no failure: a link that drops now and then
  // still gets the file in. One that then went silent is: a server that hangs after a
  // few bytes would otherwise be asked again and again, never the next one.
  if (task->position > task->transferStart && !task->stalled) {
    task->transferStart = task->position;
    return true;
  }
  if (++task->retryCount >= retriesPerServer) {
    task->retryCount = 0;
    ++task->serverIndex;
  }
  return task->serverIndex < static_cast<int>(activeServers.size());
}

void DownloadManager::HandleDone(CURLMsg* message) {
  CURL* handle = message->easy_handle;
  const CURLcode result = message->data.result;
  DownloadTask* task = nullptr;
  {
    std::lock_guard lock(managerLock);
    auto it = std::find_if(activeTasks.begin(), activeTasks.end(),
                           [&](DownloadTask* t) { return t->transfer == handle; });
    if (it != activeTasks.end()) {
      task = *it;
      activeTasks.erase(it);
    }
  }
  if (!task) {
    Trace("handle task but not found:" +
          std::to_string(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle))) + "\n");
    return;
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (task->file && std::fflush(task->file) != 0 && task->writeErrno == 0)
    task->writeErrno = errno;
  FinishTask(task, 0, "post", false, false);
  if (task->writeErrno != 0) {
    std::string folder, name;
    util::SplitPath(task->localFile, folder, name);
    const std::string text = task->writeErrno == ENOSPC
                                 ? "disk full:" + folder
                                 : "write failed:" + folder + ",errno:" +
                                       std::to_string(task->writeErrno);
    Trace(task->path + ":" + text + "\n");
    const core::FailureKind kind = core::FailureOfWrite(task->writeErrno);
    task->failure = core::Failure{
        kind == core::FailureKind::kNone ? core::FailureKind::kNoPermission : kind, folder, 0};
    FinishTask(task, -5, text, isRunning, true);
    return;
  }

  const bool failed = result != CURLE_OK || (status != 200 && status != 206);
  if (failed && task->wholeFileAnswer) {
    task->wholeFileAnswer = false;
    // Once per file and job: a server that ignores ranges still serves the whole file.
    if (restartedFromZero_.insert(task->localFile).second) {
      RestartFromZero(task);
      return;
    }
  }
  if (failed && task->end >= task->position) {
    if (NextAttempt(task)) {
      waitingTasks.push_back(task);
      return;
    }
    std::string text = std::to_string(static_cast<int>(result)) + "," + std::to_string(status);
    if (task->stalled) text += ",nothing received for " + std::to_string(tuning.stallMs) + " ms";
    else if (task->errorText[0]) text += "," + std::string(task->errorText);
    task->failure.kind = task->stalled ? core::FailureKind::kNetwork : FailureOfTransfer(result, status);
    if (task->failure.kind == core::FailureKind::kNone) task->failure.kind = core::FailureKind::kServerFile;
    Trace(task->path + ":" + text + "\n");
    FinishTask(task, -3, text, isRunning, true);
    return;
  }

  SegmentCheck check;
  if (task->md5.empty()) {
    // Without an MD5 the length is all we can check: a short file is not a done file.
    check = task->position > task->end ? SegmentCheck::kVerified : SegmentCheck::kIncomplete;
    if (check == SegmentCheck::kIncomplete) {
      Trace(task->path + ":" + std::to_string(task->position) + "<=" + std::to_string(task->end) +
            "\n");
    }
  } else {
    check = CheckSegmentDone(task, /*verifyNow=*/false);
  }
  switch (check) {
    case SegmentCheck::kVerified:
      FinishTask(task, 0, "", isRunning, true);
      break;
    case SegmentCheck::kWaiting:
      FinishTask(task, 0, "waiting", false, true);
      break;
    case SegmentCheck::kMismatch:
      RestartFile(task);
      break;
    case SegmentCheck::kVerifying:
      break;  // the verifier owns the question now; DeliverVerifications answers it
    case SegmentCheck::kIncomplete:
      if (NextAttempt(task)) {
        waitingTasks.push_back(task);
      } else {
        task->failure = core::Failure{core::FailureKind::kNetwork, {}, 0};
        FinishTask(task,
                   -1,
                   "incomplete:" + std::to_string(task->position) + "-" + std::to_string(task->end),
                   isRunning, true);
      }
      break;
  }
}

// ---- Poll ----------------------------------------------------------------------------------------------

void DownloadManager::Poll() {
  VLM_CHECK_THREAD(workerThread_);
  ApplyPendingSpeedLimit();
  if (!Busy() || !isRunning) return;
  pollTick = base::TickCount();
  RefillBudget();
  DeliverVerifications();

  // A slot is refilled as soon as its transfer ends: waiting for the whole batch
  // leaves connections idle behind the slowest transfer.
  auto collectAndRefill = [this] {
    int left = 0;
    while (isRunning) {
      CURLMsg* message = curl_multi_info_read(multiHandle, &left);
      if (!message) break;
      if (message->msg == CURLMSG_DONE) HandleDone(message);
    }
    while (isRunning && !isPaused &&
           activeCount() < static_cast<size_t>(std::max(maxTransfers, 1))) {
      if (waitingTasks.empty()) {
        if (plannedFiles_.empty()) break;
        const PlannedFile file = Unpack(plannedFiles_.front());
        plannedFiles_.pop_front();
        StartPlannedFile(file);
        continue;
      }
      DownloadTask* task = waitingTasks.front();
      waitingTasks.pop_front();
      std::string failure;
      if (StartTask(task, failure)) {
        std::lock_guard lock(managerLock);
        activeTasks.push_back(task);
      } else if (NextAttempt(task)) {
        waitingTasks.push_back(task);
      } else {
        FinishTask(task, -2, failure, isRunning, true);
      }
    }
  };

  int running = 0;
  curl_multi_perform(multiHandle, &running);
  collectAndRefill();
  int idlePasses = 0;
  const uint32_t started = base::TickCount();
  while (isRunning && running > 0) {
    int activity = 0;
    if (curl_multi_wait(multiHandle, nullptr, 0, 1, &activity) != CURLM_OK) return;
    if (activity > 0) {
      curl_multi_perform(multiHandle, &running);
      collectAndRefill();
    } else if (++idlePasses >= 6) {
      return;
    }
    // Busy transfers must not hold up the rest of the worker's tick.
    if (base::TickDiff(base::TickCount(), started) >= static_cast<uint32_t>(tuning.pollBudgetMs))
      return;
  }
}

// ---- Jobs, counters and messages ---------------------------------------------------------------------

void DownloadManager::CancelAll(int mode) {
  VLM_CHECK_THREAD(workerThread_);
  std::vector<DownloadTask*> active;
  std::deque<DownloadTask*> waiting;
  {
    std::lock_guard lock(managerLock);
    active.swap(activeTasks);
    waiting.swap(waitingTasks);
    for (DownloadTask* task : active) FinishTask(task, 0, "cancel", false, true);
    for (DownloadTask* task : waiting) FinishTask(task, 0, "cancel", false, true);
  }
  verifier_.CancelAll();
  for (auto& [job, task] : verifyingTasks_) FinishTask(task, 0, "cancel", false, true);
  verifyingTasks_.clear();
  std::deque<QueuedFile>().swap(plannedFiles_);  // gives a long plan's memory back
  plannedFolders_.clear();
  segmentTable_.clear();
  restartedFromZero_.clear();
  isPaused = false;
  totalBytes = downloadedBytes = 0;
  lastProgressTick = lastSpeedTick = 0;
  speedSamples.clear();
  ResetSpeedStats();
  downloadMode = mode;
  completeShown = false;
}

void DownloadManager::StartJob(int64_t total) {
  VLM_CHECK_THREAD(workerThread_);
  totalBytes = total;
  jobStartTick = base::TickCount();
  completeShown = downloadedBytes >= totalBytes;
  PostToUi(core::kMsgDownloadProgress, static_cast<uint64_t>(totalBytes), downloadedBytes);
}

void DownloadManager::SetDownloadedBytes(int64_t n) {
  downloadedBytes = std::max<int64_t>(n, 0);
  core::LauncherContext::Instance().downloadRecord.downloadSize =
      static_cast<uint64_t>(downloadedBytes);
  MaybeSendProgress();
}

void DownloadManager::CountReceived(int64_t n) {
  downloadedBytes = std::max<int64_t>(downloadedBytes + n, 0);
  MaybeSendProgress();
}

void DownloadManager::MaybeSendProgress() {
  if (isPaused) return;
  const bool complete = downloadedBytes >= totalBytes;
  // At most one a second, and "everything is in" once when it first holds.
  if (base::TickDiff(pollTick, lastProgressTick) < 1000 && !(complete && !completeShown)) return;
  lastProgressTick = pollTick;
  completeShown = complete;
  PostToUi(core::kMsgDownloadProgress, static_cast<uint64_t>(totalBytes), downloadedBytes);
}

void DownloadManager::ResetSpeedStats() {
  currentSpeed = 0;
  lowestSpeed = 100000000000;
  highestSpeed = 0;
  lowestSpeedLocation.clear();
  sampledBytes = 0;
  jobStartTick = base::TickCount();
}

void DownloadManager::AddSpeedSample(double bytesPerSecond) {
  speedSamples.push_back(bytesPerSecond);
  while (speedSamples.size() > 60) speedSamples.pop_front();
  if (isPaused || base::TickDiff(pollTick, lastSpeedTick) < 1000) return;
  lastSpeedTick = pollTick;

  int64_t sum = 0;
  for (double sample : speedSamples) sum += static_cast<int64_t>(sample);
  const int64_t average = sum / static_cast<int64_t>(speedSamples.size());
  currentSpeed = average * std::max<int64_t>(1, static_cast<int64_t>(activeCount()));
  int64_t remaining = 0;
  if (totalBytes >= downloadedBytes && currentSpeed > 0)
    remaining = (totalBytes - downloadedBytes) / currentSpeed;
  if (currentSpeed < lowestSpeed && speedSamples.size() > 30) {
    lowestSpeed = currentSpeed;
    lowestSpeedLocation = currentTransferFile;
  }
  if (currentSpeed > highestSpeed) highestSpeed = currentSpeed;
  sampledBytes = downloadedBytes;
  PostToUi(core::kMsgDownloadSpeed, static_cast<uint64_t>(remaining), currentSpeed);
}

// ---- Speed limit and pause -----------------------------------------------------------------------------

void DownloadManager::ApplySpeedLimit(int mode) {
  const int64_t cap = SpeedCap(mode);
  modeCaps_[mode == 1 ? 1 : 0] = cap;
  if (mode != downloadMode) return;
  // Easy handles belong to the worker; it sets the cap before its next transfer step.
  pendingCap = cap;
}

void DownloadManager::ApplyPendingSpeedLimit() {
  const int64_t cap = pendingCap.exchange(-1);
  if (cap < 0) return;
  speedSamples.clear();
}

namespace {
// The per-transfer cap is a fifth of the limit (five transfers share it).
constexpr int64_t kTransfersPerLimit = 5;
}  // namespace

void DownloadManager::RefillBudget() {
  const int64_t cap = modeCaps_[downloadMode == 1 ? 1 : 0].load();
  const int64_t rate = cap > 0 ? cap * kTransfersPerLimit : 0;
  const uint32_t now = base::TickCount();
  // A tenth of a second's worth: enough to keep the transfers fed between polls, too
  // little for a burst anyone could see.
  const int64_t ceiling = std::max<int64_t>(rate / 10, 16 * 1024);
  if (rate != budgetRate_) {
    budgetRate_ = rate;
    budget_ = rate > 0 ? ceiling : 0;
    budgetTick_ = now;
  } else if (rate > 0) {
    const int64_t elapsed = base::TickDiff(now, budgetTick_);
    const int64_t earned = rate * elapsed / 1000;
    if (earned > 0) {
      budget_ = std::min(budget_ + earned, ceiling);
      // Only what was paid for moves the tick on: the remainder is kept for the next poll.
      budgetTick_ += static_cast<uint32_t>(earned * 1000 / rate);
    }
    if (budget_ >= ceiling) budgetTick_ = now;
  }
  if ((rate == 0 || budget_ > 0) && !isPaused) ResumeThrottled();
}

void DownloadManager::ResumeThrottled() {
  std::vector<DownloadTask*> throttled;
  {
    std::lock_guard lock(managerLock);
    for (DownloadTask* task : activeTasks)
      if (task->throttled) throttled.push_back(task);
  }
  // Resuming hands over the held bytes at once, through WriteCallback, which may pause
  // the transfer again: no lock is held for it.
  for (DownloadTask* task : throttled) {
    if (budgetRate_ > 0 && budget_ <= 0) break;
    task->throttled = false;
    curl_easy_pause(task->transfer, CURLPAUSE_CONT);
  }
}

bool DownloadManager::TakeBudget(DownloadTask* task, int64_t bytes) {
  if (budgetRate_ <= 0) return true;
  if (budget_ <= 0) {
    task->throttled = true;
    return false;
  }
  // Taken whole even beyond what is left: the debt is paid before anything else moves.
  budget_ -= bytes;
  return true;
}

void DownloadManager::TogglePause() {
  if (!isPaused) {
    isPaused = true;
    {
      std::lock_guard lock(managerLock);
      for (DownloadTask* task : activeTasks) curl_easy_pause(task->transfer, CURLPAUSE_ALL);
    }
    PostToUi(core::kMsgDownloadPaused, 0, 1);
    if (onPauseToggled) onPauseToggled(true);
  } else {
    isPaused = false;
    {
      std::lock_guard lock(managerLock);
      const uint32_t now = clock->Now();
      for (DownloadTask* task : activeTasks) {
        task->lastDataTick = now;  // the pause was no silence of the server's
        task->throttled = false;
        curl_easy_pause(task->transfer, CURLPAUSE_CONT);
      }
    }
    ResetSpeedStats();
    if (onPauseToggled) onPauseToggled(false);
    PostToUi(core::kMsgDownloadPaused, 0, 0);
  }
}

}  // namespace vlm::download
