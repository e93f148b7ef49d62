#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/thread_checker.h"
#include "download/download_task.h"
#include "download/file_verifier.h"

using CURL = void;
using CURLM = void;
struct CURLMsg;

namespace vlm::core {
struct Settings;
}  // namespace vlm::core

namespace vlm::download {

// Callback types. `id` is whatever the caller passed (the pipeline passes its state
// type) and comes back unchanged, so a late answer can be told from a current one.
// `data` is valid only during the call and is followed by a zero byte.
using MemoryDoneCallback = void (*)(int id, int code, const std::string& url, const char* data,
                                    size_t size, const std::string& message);
using ProbeDoneCallback = void (*)(int id, int code, const std::string& url, bool found,
                                   const std::string& message);

// Outcome of the completion check of a segment whose transfer ended. kVerifying: the
// file is whole and its MD5 is being computed off the worker; the answer comes later.
enum class SegmentCheck { kWaiting, kVerified, kMismatch, kIncomplete, kVerifying };

// The process-wide download engine. Everything runs on the worker thread except
// ApplySpeedLimit and StopAcceptingData, which the UI thread may call.
//
// Blocking requests fetch small documents and call back before they return. Files are
// queued as 32 MiB segments and driven by Poll on every worker tick: at most
// `maxTransfers` transfers on one multi handle, a free slot refilled as soon as its
// transfer ends.
// TLS peers and host names are always verified, against the system store or the base
// configuration's CA bundle.
class DownloadManager {
 public:
  static DownloadManager& Instance();

  // ---- Lifecycle -------------------------------------------------------------------
  void Init();
  void Shutdown();
  // Shutdown on the UI thread: every transfer in progress aborts at its next chunk and no
  // callback runs any more.
  void StopAcceptingData() { isRunning = false; }

  // ---- Servers and blocking requests -------------------------------------------------
  static std::string JoinUrl(const std::string& base, const std::string& path);
  void SetCdnServers(const std::vector<std::string>& list);
  void UseGateServers() { activeServers = gateServers; }
  void UseCdnServers() { activeServers = cdnServers; }

  bool DownloadMemory(const std::string& path, const std::string& body, MemoryDoneCallback cb,
                      int id);
  bool DownloadUrlToMemory(const std::string& url, const std::string& body, MemoryDoneCallback cb,
                           int id);
  bool CheckRemoteFile(const std::string& path, const std::string& body, ProbeDoneCallback cb,
                       int id);

  // Telemetry transport: one attempt each, results ignored.
  void PostJson(const std::string& body, const std::string& url);
  void SendReport(const std::string& body, const std::string& url, bool immediate);
  void FlushQueuedReport();
  void Trace(const std::string& text);

  // ---- Segmented file downloads ------------------------------------------------------
  void DownloadFile(const std::string& path, const std::string& localFile, const std::string& md5,
                    int64_t fileSize, FileDoneCallback onDone, ProgressCallback onProgress, int id,
                    int retryCount = 0, int serverIndex = 0);
  bool ResumeRecordMatches(const std::string& localFile, const std::string& md5);
  std::vector<SegmentEntry> ReadResumeRecord(const std::string& localFile, const std::string& md5);
  void WriteResumeRecord(const std::string& localFile, const std::string& md5,
                         const std::vector<SegmentEntry>& entries);
  // The exact bytes of a resume record.
  static std::string FormatResumeRecord(const std::string& md5,
                                        const std::vector<SegmentEntry>& entries);
  // With `verifyNow` false a whole file is handed to the verifier thread (kVerifying)
  // instead of being hashed here.
  SegmentCheck CheckSegmentDone(DownloadTask* task, bool verifyNow = true);
  void RestartFile(DownloadTask* task);
  // For a server that ignores ranges: the file's other segments are dropped and the task
  // fetches the whole file from offset 0, where a whole-file answer is the right one.
  void RestartFromZero(DownloadTask* task);

  // ---- Task engine ---------------------------------------------------------------------
  void Poll();
  void EnqueueTask(DownloadTask* task) { waitingTasks.push_back(task); }
  void FinishTask(DownloadTask* task, int code, const std::string& message, bool notify,
                  bool free);
  void CancelAll(int mode);
  void StartJob(int64_t total);
  void SetDownloadedBytes(int64_t n);
  void CountReceived(int64_t n);
  // Re-applies the speed limit of `mode` to running transfers. Safe from the UI thread:
  // the new cap is handed to the worker, which sets it before its next transfer step.
  void ApplySpeedLimit(int mode);
  void TogglePause();
  void ResetSpeedStats();
  void AddSpeedSample(double bytesPerSecond);

  // Bytes per second each transfer may receive in `mode`, from the settings; 0 for no
  // cap. On the settings' thread; the worker uses the copy ApplySpeedLimit hands over.
  int64_t SpeedCap(int mode) const;
  static int64_t SpeedCapOf(const core::Settings& settings, int mode);
  bool IsActive(const DownloadTask* task);
  size_t handlePoolSize() const { return handlePool.size(); }
  size_t activeCount();
  // Segments and files queued that are not running.
  size_t waitingCount() const { return waitingTasks.size() + plannedFiles_.size(); }
  // Files queued whose first transfer has not started yet.
  size_t plannedCount() const { return plannedFiles_.size(); }
  size_t verifyingCount() const { return verifyingTasks_.size(); }
  // Whether Poll has anything to drive: files planned, tasks waiting, running or being
  // verified.
  bool Busy() {
    return !plannedFiles_.empty() || !waitingTasks.empty() || activeCount() != 0 ||
           !verifyingTasks_.empty();
  }
  bool HasQueuedReports() const;
  const std::map<std::string, std::vector<SegmentEntry>>& segmentTable() const {
    return segmentTable_;
  }
  // The segments of `localFile` that are queued or running, or, for a file whose first
  // transfer has not started yet, the segments it will start with.
  std::vector<SegmentEntry> QueuedSegments(const std::string& localFile) const;
  // How a file of `fileSize` bytes is cut into segments.
  static std::vector<SegmentEntry> PlanSegments(int64_t fileSize);

  // ---- Request layer state -------------------------------------------------------------
  std::vector<std::string> gateServers;
  std::vector<std::string> cdnServers;
  std::vector<std::string> activeServers;
  int retriesPerServer = 3;
  std::atomic<bool> isRunning{false};
  std::atomic<bool> isPaused{false};
  std::string attributionUrl;
  std::string trackingUrl;
  std::map<std::string, std::deque<std::string>> reportQueue;
  std::string reportResponse;
  std::string traceLogPath;

  // ---- Job statistics (worker thread) -------------------------------------------------
  std::atomic<int> downloadMode{0};
  int64_t totalBytes = 0;
  int64_t downloadedBytes = 0;
  uint32_t pollTick = 0;
  uint32_t lastProgressTick = 0;
  std::deque<double> speedSamples;
  uint32_t lastSpeedTick = 0;
  int64_t currentSpeed = 0;
  int64_t lowestSpeed = 100000000000;
  int64_t highestSpeed = 0;
  std::string lowestSpeedLocation;
  std::string currentTransferFile;
  int64_t sampledBytes = 0;
  uint32_t jobStartTick = 0;
  // Bytes the MD5 checks read after their file's last byte landed; the rest of each file
  // was hashed while it arrived.
  int64_t bytesHashedAtEnd = 0;

  // Pause and resume send their telemetry through this hook (installed by the
  // telemetry module, which sits above the download engine).
  std::function<void(bool paused)> onPauseToggled;

  // Transfers running at a time; Init takes it from the base configuration.
  int maxTransfers = 5;

  // Knobs for measuring the engine against other designs in the benchmark only; the
  // launcher keeps the defaults.
  struct Tuning {
    // How long one Poll may keep moving data before it lets the worker's tick go on.
    int pollBudgetMs = 20;
    // How transfers over TLS reach the server: HTTP/2 streams sharing one connection,
    // HTTP/2 on a connection per transfer, or HTTP/1.1 on a connection per transfer.
    // HTTP/1.1 measured fastest (bench/download): a shared connection is held to what
    // one connection gets through a real network, and HTTP/2 framing costs CPU.
    enum class Tls { kHttp2Shared, kHttp2PerTransfer, kHttp11 };
    Tls tls = Tls::kHttp11;
  };
  Tuning tuning;

 private:
  // The worker thread that called Init; the engine's entry points assert it.
  base::ThreadChecker workerThread_;
  DownloadManager() = default;

  // Blocking requests: a fresh handle per attempt.
  CURL* NewRequestHandle(const std::string& url, const std::string& body, long connectTimeout,
                         long totalTimeout);
  void ReleaseRequestHandle(CURL* handle);
  // One blocking GET (or POST with `body`) into `buffer`; false with `message` unless
  // the answer is a 200 that fits in memory.
  bool FetchDocument(const std::string& url, const std::string& body, long connectTimeout,
                     long totalTimeout, std::string& buffer, std::string& message);
  void ApplyTls(CURL* handle) const;

  // Pooled transfer handles.
  CURL* NewPoolHandle();
  void RefillPool();
  bool StartTask(DownloadTask* task, std::string& failure);
  void HandleDone(CURLMsg* message);
  // Retry step: true while servers remain.
  bool NextAttempt(DownloadTask* task);
  // A file queued by DownloadFile whose first transfer has not started. This is all the
  // engine holds per file of a long map: its segments, record and data file are made
  // when a transfer slot is free for it (StartPlannedFile).
  // What a file asks for besides its names, the same in both forms below.
  struct FileRequest {
    int64_t fileSize = 0;
    int32_t callerId = 0;
    int32_t retryCount = 0;
    int32_t serverIndex = 0;
    FileDoneCallback onDone = nullptr;
    ProgressCallback onProgress = nullptr;
  };
  struct PlannedFile {
    std::string path;
    std::string localFile;
    std::string md5;
    FileRequest request;
  };
  // Creates the folders of a staged file. Below the launcher folder none of them may be
  // a link (one is replaced by a real folder), so no byte lands outside it.
  static bool MakeFolderOf(const std::string& localFile);
  // How a planned file waits: its local file as a folder shared with the others plus the
  // server path it ends with, and its MD5 inline, so that a long map costs little.
  struct QueuedFile {
    std::string path;
    std::string ownLocalFile;  // set when the local file does not end with `path`
    uint32_t folder = 0;       // else: index into plannedFolders_
    std::array<char, 32> md5{};
    uint8_t md5Size = 0;
    FileRequest request;
  };
  void QueuePlannedFile(const PlannedFile& file);
  PlannedFile Unpack(const QueuedFile& queued) const;
  // Queues the segments of a file fetched from scratch and writes its first record.
  void StartPlannedFile(const PlannedFile& file);
  void QueueSegment(const std::string& path, const std::string& localFile, const std::string& md5,
                    int64_t fileSize, FileDoneCallback onDone, ProgressCallback onProgress, int id,
                    int retryCount, int serverIndex, const SegmentEntry& entry);
  void MaybeSendProgress();
  void ApplyPendingSpeedLimit();
  void SaveSegmentProgress(DownloadTask* task);
  // Tells the verifier how far the start of the task's file is written for good, so it
  // can hash it before the last byte lands.
  void FollowWrittenStart(const DownloadTask* task);
  // Finishes the tasks whose file the verifier has hashed meanwhile.
  void DeliverVerifications();
  void HandleVerification(DownloadTask* task, bool matched, const std::string& actual);

  static size_t WriteCallback(char* data, size_t size, size_t count, void* user);
  static size_t MemoryWriteCallback(char* data, size_t size, size_t count, void* user);
  static size_t ReportWriteCallback(char* data, size_t size, size_t count, void* user);

  CURLM* multiHandle = nullptr;
  std::vector<CURL*> handlePool;
  std::vector<CURL*> inFlightRequests;
  std::deque<DownloadTask*> waitingTasks;
  std::deque<QueuedFile> plannedFiles_;
  std::vector<std::string> plannedFolders_;
  std::vector<DownloadTask*> activeTasks;
  std::recursive_mutex managerLock;
  std::map<std::string, std::vector<SegmentEntry>> segmentTable_;
  // Files restarted from 0 in this job; a second whole-file answer is a plain failure.
  std::set<std::string> restartedFromZero_;
  // Whole files whose MD5 the verifier computes, by its job number.
  std::map<uint64_t, DownloadTask*> verifyingTasks_;
  FileVerifier verifier_;
  std::string caBundle;

  // A speed cap handed over by ApplySpeedLimit: -1 when none waits.
  std::atomic<int64_t> pendingCap{-1};
  // The cap of each mode for transfers the worker starts: taken from the settings at Init
  // and handed over again by every ApplySpeedLimit, so the worker never reads the settings
  // while the settings window writes them.
  std::atomic<int64_t> modeCaps_[2]{0, 0};
  // Whether the last progress message showed the job complete; the message for "all
  // bytes in" goes out once, not for every later chunk.
  bool completeShown = false;
};

// Redirects of a transfer that started over https stay on https.
void LimitRedirects(CURL* handle, const std::string& url);

// Hands the engine's lifecycle to the launcher context: StartWorker runs Init,
// ResetWorker runs Shutdown, and the UI's shutdown stops data from being accepted.
// Call once at start-up, before the worker starts.
void InstallDownloadEngine();

}  // namespace vlm::download
