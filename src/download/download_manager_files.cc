// Segmented file downloads: planning, resume records, the write path of a transfer, and
// the completion check of a segment.
#include <curl/curl.h>
#include <json/json.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/tick.h"
#include "core/launcher_context.h"
#include "download/download_manager.h"
#include "platform/platform.h"
#include "util/file_util.h"

namespace vlm::download {
namespace {

std::string RecordPath(const std::string& localFile) { return localFile + ".cfg"; }

constexpr int64_t kHashAheadStep = 4 << 20;

// An integer member of a record; anything else (missing, text, fraction, out of range)
// reads as 0. Records of files below 2 GiB hold the same numbers, so they read alike.
int64_t RecordInt(const Json::Value& object, const char* key) {
  const Json::Value& v = object[key];
  return v.isInt64() && !v.isBool() ? v.asInt64() : 0;
}

bool ParseRecord(const std::string& text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string error;
  try {
    return reader->parse(text.data(), text.data() + text.size(), &root, &error) &&
           root.isObject();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// ---- Planning ---------------------------------------------------------------------------------

bool DownloadManager::MakeFolderOf(const std::string& localFile) {
  std::string folder, name;
  if (!util::SplitPath(localFile, folder, name)) return true;
  const std::string root = core::LauncherContext::Instance().LauncherDir();
  if (util::NormalizePath(folder, true).rfind(util::NormalizePath(root, true), 0) == 0)
    return util::MakeDirsBelow(root, folder);
  return util::MakeDirs(folder);
}

void DownloadManager::QueueSegment(const std::string& path, const std::string& localFile,
                                   const std::string& md5, int64_t fileSize,
                                   FileDoneCallback onDone, ProgressCallback onProgress, int id,
                                   int retryCount, int serverIndex, const SegmentEntry& entry) {
  auto* task = new DownloadTask;
  task->path = path;
  task->localFile = localFile;
  task->md5 = md5;
  task->retryCount = retryCount;
  task->serverIndex = serverIndex;
  task->callerId = id;
  task->lastFlushTick = base::TickCount();
  task->segmentIndex = entry.segmentIndex;
  task->position = entry.begin;
  task->aheadReported = entry.begin;
  task->end = entry.end;
  task->fileSize = fileSize;
  task->onDone = onDone;
  task->onProgress = onProgress;
  EnqueueTask(task);
  segmentTable_[localFile].push_back(entry);
}

void DownloadManager::DownloadFile(const std::string& path, const std::string& localFile,
                                   const std::string& md5, int64_t fileSize,
                                   FileDoneCallback onDone, ProgressCallback onProgress, int id,
                                   int retryCount, int serverIndex) {
  VLM_CHECK_THREAD(workerThread_);
  if (activeServers.empty()) {
    if (isRunning && onDone) onDone(id, -1, path, "DownloadFile URL is empty");
    return;
  }
  if (fileSize <= 0) {
    // Empty means empty: bytes left from an earlier pass would be applied as this file.
    std::FILE* created = MakeFolderOf(localFile) && util::RemoveIfLink(localFile)
                             ? std::fopen(localFile.c_str(), "wb")
                             : nullptr;
    const int error = errno;
    if (created) std::fclose(created);
    util::RemoveFile(RecordPath(localFile));
    if (isRunning && onDone) {
      if (created)
        onDone(id, 0, path, "");
      else
        onDone(id, -2, path, "open:(" + localFile + ") failed,errno:" + std::to_string(error));
    }
    return;
  }
  segmentTable_.erase(localFile);
  verifier_.Forget(localFile);

  const PlannedFile planned{
      path, localFile, md5, {fileSize, id, retryCount, serverIndex, onDone, onProgress}};
  if (md5.empty()) {
    QueuePlannedFile(planned);
    return;
  }

  std::vector<SegmentEntry> entries = ReadResumeRecord(localFile, md5);
  if (!entries.empty()) {
    // A record only speaks for data that is still there, and only within the file.
    bool usable = util::FileExists(localFile);
    for (const auto& e : entries)
      usable = usable && e.begin >= 0 && e.begin <= e.end && e.end < fileSize;
    if (usable) {
      int64_t pending = 0;
      for (const auto& e : entries) {
        QueueSegment(path, localFile, md5, fileSize, onDone, onProgress, id, retryCount,
                     serverIndex, e);
        pending += e.end - e.begin + 1;
      }
      SetDownloadedBytes(downloadedBytes + fileSize - pending);
      return;
    }
    util::RemoveFile(localFile);
    util::RemoveFile(RecordPath(localFile));
  }

  std::string actual;
  int64_t size = 0;
  if (util::Md5OfFile(localFile, md5, actual, size)) {
    util::RemoveFile(RecordPath(localFile));
    SetDownloadedBytes(downloadedBytes + size);
    if (isRunning && onDone) onDone(id, 0, path, "");
    return;
  }

  // Nothing is written for it yet: a map of a million files must not leave a million
  // records behind before the first byte arrives.
  QueuePlannedFile(planned);
}

void DownloadManager::QueuePlannedFile(const PlannedFile& file) {
  if (file.md5.size() > 32) {  // not an MD5 in hexadecimal: no compact form, start it now
    StartPlannedFile(file);
    return;
  }
  QueuedFile queued;
  queued.path = file.path;
  const std::string& local = file.localFile;
  if (local.size() > file.path.size() &&
      local.compare(local.size() - file.path.size(), file.path.size(), file.path) == 0) {
    const std::string folder = local.substr(0, local.size() - file.path.size());
    // Callers queue a map's files below one folder; a short look back finds it.
    const auto searchEnd = plannedFolders_.rbegin() + std::min<size_t>(plannedFolders_.size(), 8);
    auto known = std::find(plannedFolders_.rbegin(), searchEnd, folder);
    if (known == searchEnd) {
      plannedFolders_.push_back(folder);
      queued.folder = static_cast<uint32_t>(plannedFolders_.size() - 1);
    } else {
      queued.folder = static_cast<uint32_t>(plannedFolders_.rend() - known - 1);
    }
  } else {
    queued.ownLocalFile = local;
  }
  std::copy(file.md5.begin(), file.md5.end(), queued.md5.begin());
  queued.md5Size = static_cast<uint8_t>(file.md5.size());
  queued.request = file.request;
  plannedFiles_.push_back(std::move(queued));
}

DownloadManager::PlannedFile DownloadManager::Unpack(const QueuedFile& queued) const {
  PlannedFile file;
  file.path = queued.path;
  file.localFile = queued.ownLocalFile.empty() ? plannedFolders_[queued.folder] + queued.path
                                               : queued.ownLocalFile;
  file.md5.assign(queued.md5.data(), queued.md5Size);
  file.request = queued.request;
  return file;
}

std::vector<SegmentEntry> DownloadManager::PlanSegments(int64_t fileSize) {
  std::vector<SegmentEntry> segments;
  if (fileSize > kSegmentSize) {
    const int count = static_cast<int>(fileSize / kSegmentSize);
    for (int i = 0; i < count; ++i)
      segments.push_back({i, i * kSegmentSize, i * kSegmentSize + kSegmentSize - 1});
    if (fileSize % kSegmentSize != 0) segments.push_back({count, count * kSegmentSize, fileSize - 1});
  } else {
    segments.push_back({0, 0, fileSize - 1});
  }
  return segments;
}

void DownloadManager::StartPlannedFile(const PlannedFile& file) {
  // From scratch: bytes an unusable earlier attempt left are not kept under a new record.
  util::RemoveFile(file.localFile);
  segmentTable_.erase(file.localFile);
  // Without an MD5 there is no record to resume from: one transfer for the whole file.
  const FileRequest& r = file.request;
  const std::vector<SegmentEntry> segments =
      file.md5.empty() ? std::vector<SegmentEntry>{{0, 0, r.fileSize - 1}}
                       : PlanSegments(r.fileSize);
  for (const SegmentEntry& entry : segments) {
    QueueSegment(file.path, file.localFile, file.md5, r.fileSize, r.onDone, r.onProgress,
                 r.callerId, r.retryCount, r.serverIndex, entry);
  }
  // The record comes before the data file: a data file without a record counts as
  // complete (a pre-download's takeover relies on that).
  if (!file.md5.empty()) WriteResumeRecord(file.localFile, file.md5, segmentTable_[file.localFile]);
}

std::vector<SegmentEntry> DownloadManager::QueuedSegments(const std::string& localFile) const {
  auto listed = segmentTable_.find(localFile);
  if (listed != segmentTable_.end()) return listed->second;
  for (const QueuedFile& queued : plannedFiles_) {
    const PlannedFile file = Unpack(queued);
    if (file.localFile != localFile) continue;
    if (file.md5.empty()) return {SegmentEntry{0, 0, file.request.fileSize - 1}};
    return PlanSegments(file.request.fileSize);
  }
  return {};
}

// ---- Resume records ------------------------------------------------------------------------------

std::string DownloadManager::FormatResumeRecord(const std::string& md5,
                                                const std::vector<SegmentEntry>& entries) {
  Json::Value root(Json::objectValue);
  root["md5"] = md5;
  Json::Value list(Json::arrayValue);
  for (const auto& e : entries) {
    Json::Value item(Json::objectValue);
    item["index"] = e.segmentIndex;
    item["begin"] = Json::Int64(e.begin);
    item["end"] = Json::Int64(e.end);
    list.append(item);
  }
  root["infoList"] = list;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "\t";
  return Json::writeString(builder, root);
}

bool DownloadManager::ResumeRecordMatches(const std::string& localFile, const std::string& md5) {
  std::string text;
  Json::Value root;
  if (!util::ReadFileToString(RecordPath(localFile), text) || !ParseRecord(text, root))
    return false;
  return root["md5"].isString() && root["md5"].asString() == md5;
}

std::vector<SegmentEntry> DownloadManager::ReadResumeRecord(const std::string& localFile,
                                                            const std::string& md5) {
  std::vector<SegmentEntry> entries;
  std::string text;
  Json::Value root;
  if (!util::ReadFileToString(RecordPath(localFile), text) || !ParseRecord(text, root))
    return entries;
  const bool sameVersion =
      root["md5"].isString() && root["md5"].asString() == md5 && root["infoList"].isArray();
  if (sameVersion) {
    for (const Json::Value& item : root["infoList"]) {
      if (!item.isObject()) continue;
      SegmentEntry e{static_cast<int>(RecordInt(item, "index")), RecordInt(item, "begin"),
                     RecordInt(item, "end")};
      if (e.end >= e.begin) entries.push_back(e);
    }
  }
  if (!entries.empty()) return entries;
  // Nothing pending for this very version: the process may have ended between the last
  // byte and the check. The file's MD5 decides, not the record.
  if (sameVersion) return entries;
  // Another version, or an unusable record: start that file from scratch.
  util::RemoveFile(localFile);
  util::RemoveFile(RecordPath(localFile));
  return entries;
}

void DownloadManager::WriteResumeRecord(const std::string& localFile, const std::string& md5,
                                        const std::vector<SegmentEntry>& entries) {
  // Written beside the record and moved over it: a process killed mid-write leaves the
  // old record or the new one, never a torn one.
  const std::string record = RecordPath(localFile);
  const std::string temp = record + ".tmp";
  if (!util::RemoveIfLink(temp)) return;
  // Folders are checked before every record, not only when missing: one may have been
  // swapped for a link since the last.
  if (!MakeFolderOf(localFile)) return;
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out) return;
  const std::string text = FormatResumeRecord(md5, entries);
  bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  ok = std::fclose(out) == 0 && ok;
  if (!ok || !util::MoveFile(temp, record)) util::RemoveFile(temp);
}

// ---- Write path ------------------------------------------------------------------------------------

void DownloadManager::FollowWrittenStart(const DownloadTask* task) {
  auto list = segmentTable_.find(task->localFile);
  if (list == segmentTable_.end()) return;
  // No segment writes below the offset it still has to fetch, and finished segments
  // are out of the table: everything below the lowest such offset is final.
  int64_t writtenEnd = task->position;
  for (const auto& e : list->second) {
    if (e.segmentIndex != task->segmentIndex) writtenEnd = std::min<int64_t>(writtenEnd, e.begin);
  }
  if (writtenEnd > 0) verifier_.Follow(task->localFile, writtenEnd);
}

void DownloadManager::SaveSegmentProgress(DownloadTask* task) {
  std::lock_guard lock(task->lock);
  auto list = segmentTable_.find(task->localFile);
  if (list == segmentTable_.end()) return;
  for (auto& e : list->second) {
    if (e.segmentIndex != task->segmentIndex) continue;
    e.begin = task->position;
    e.end = task->end;
    WriteResumeRecord(task->localFile, task->md5, list->second);
    return;
  }
}

size_t DownloadManager::WriteCallback(char* data, size_t size, size_t count, void* user) {
  auto* task = static_cast<DownloadTask*>(user);
  DownloadManager& self = Instance();
  if (!self.isRunning) return 0;
  if (!self.IsActive(task)) {
    self.Trace("non work task:" + std::to_string(reinterpret_cast<uintptr_t>(task->file)) +
               ":begin:" + std::to_string(task->position) + ":end:" + std::to_string(task->end) +
               "\n");
    return 0;
  }
  const size_t chunk = size * count;

  // Only a range answer (or a whole-file answer to a range from offset 0) carries the
  // bytes of this segment. Error pages are taken and dropped, so the status decides;
  // a whole file sent to a range further in is refused at once rather than written
  // over the segment.
  long status = 0;
  curl_easy_getinfo(task->transfer, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200 && status != 206) return chunk;
  if (status == 200 && task->transferStart > 0) {
    task->wholeFileAnswer = true;
    return 0;
  }

  int64_t n = static_cast<int64_t>(chunk);
  if (task->position + n > task->end) n = task->end - task->position + 1;
  if (n <= 0) return 0;

  bool markForSave = false;
  bool positioned = task->fileOffset == task->position;
  if (!positioned) {
    positioned = platform::SeekFile(task->file, task->position);
    if (positioned) {
      task->fileOffset = task->position;
    } else {
      task->writeErrno = errno;  // a seek flushes what is buffered, and may fail for it
      self.Trace("recv seek failed:" + task->path + ":" + std::to_string(n) + ":begin:" +
                 std::to_string(task->position) + ":end:" + std::to_string(task->end) +
                 ":errno:" + std::to_string(task->writeErrno) + "\n");
      return 0;
    }
  }
  if (positioned) {
    size_t written = std::fwrite(data, 1, static_cast<size_t>(n), task->file);
    if (written == static_cast<size_t>(n)) {
      task->position += static_cast<int64_t>(written);
      task->fileOffset += static_cast<int64_t>(written);
      const bool save = base::TickDiff(self.pollTick, task->lastFlushTick) >= 1000 ||
                        task->position > task->end;
      // Every few megabytes the verifier hears how far the file's start is written, so
      // little is left to hash when the last byte lands.
      const bool follow = !task->md5.empty() &&
                          (save || task->position - task->aheadReported >= kHashAheadStep);
      if (save || follow) {
        // The record and the verifier may only count on bytes the system already holds.
        if (std::fflush(task->file) != 0) {
          task->writeErrno = errno;
          return 0;
        }
      }
      if (save) {
        task->lastFlushTick = self.pollTick;
        markForSave = true;
      }
      if (follow) {
        task->aheadReported = task->position;
        self.FollowWrittenStart(task);
      }
    } else {
      task->fileOffset = -1;
      task->writeErrno = errno;
      self.Trace("recv write failed:" + task->path + ":" + std::to_string(n) + ":begin:" +
                 std::to_string(task->position) + ":end:" + std::to_string(task->end) +
                 ":errno:" + std::to_string(errno) + "\n");
      // Retrying cannot help a full disk; counting the bytes would show them as stored.
      return 0;
    }
  }
  self.CountReceived(n);
  if (markForSave) self.SaveSegmentProgress(task);
  return static_cast<size_t>(n);
}

// ---- Completion ---------------------------------------------------------------------------------------

SegmentCheck DownloadManager::CheckSegmentDone(DownloadTask* task, bool verifyNow) {
  if (task->position <= task->end) {
    Trace(task->path + ":" + std::to_string(task->position) + "<=" + std::to_string(task->end) +
          "\n");
    return SegmentCheck::kIncomplete;
  }
  {
    std::lock_guard lock(task->lock);
    auto list = segmentTable_.find(task->localFile);
    if (list != segmentTable_.end()) {
      auto& entries = list->second;
      for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->segmentIndex == task->segmentIndex) {
          entries.erase(it);
          break;
        }
      }
      if (!entries.empty()) return SegmentCheck::kWaiting;
    }
  }
  if (!verifyNow) {
    verifyingTasks_[verifier_.Submit(task->localFile, task->md5)] = task;
    return SegmentCheck::kVerifying;
  }
  std::string actual;
  int64_t size = 0;
  if (util::Md5OfFile(task->localFile, task->md5, actual, size)) return SegmentCheck::kVerified;
  Trace(task->path + ":" + task->md5 + "!=" + actual + "\n");
  return SegmentCheck::kMismatch;
}

void DownloadManager::DeliverVerifications() {
  for (const auto& result : verifier_.TakeResults()) {
    auto it = verifyingTasks_.find(result.job);
    if (it == verifyingTasks_.end()) continue;  // cancelled meanwhile
    DownloadTask* task = it->second;
    verifyingTasks_.erase(it);
    bytesHashedAtEnd += result.readAtEnd;
    HandleVerification(task, result.matched, result.actual);
  }
}

void DownloadManager::HandleVerification(DownloadTask* task, bool matched,
                                         const std::string& actual) {
  if (matched) {
    FinishTask(task, 0, "", isRunning, true);
    return;
  }
  Trace(task->path + ":" + task->md5 + "!=" + actual + "\n");
  RestartFile(task);
}

void DownloadManager::RestartFile(DownloadTask* task) {
  if (++task->retryCount >= retriesPerServer) {
    task->retryCount = 0;
    ++task->serverIndex;
  }
  if (task->serverIndex >= static_cast<int>(activeServers.size())) {
    FinishTask(task, -4, "check md5 error", isRunning, true);
    return;
  }
  util::RemoveFile(RecordPath(task->localFile));
  // Started again at once, not behind the files that have not started yet.
  StartPlannedFile({task->path, task->localFile, task->md5,
                    {task->fileSize, task->callerId, task->retryCount, task->serverIndex,
                     task->onDone, task->onProgress}});
  downloadedBytes = std::max<int64_t>(downloadedBytes - task->fileSize, 0);
  MaybeSendProgress();
  FinishTask(task, 0, "replace", false, true);
}

void DownloadManager::RestartFromZero(DownloadTask* task) {
  int64_t pending = task->end - task->position + 1;
  auto sameFile = [&](DownloadTask* other) {
    if (other == task || other->localFile != task->localFile) return false;
    pending += other->end - other->position + 1;
    return true;
  };
  std::vector<DownloadTask*> dropped;
  {
    std::lock_guard lock(managerLock);
    for (auto it = activeTasks.begin(); it != activeTasks.end();) {
      if (sameFile(*it)) {
        dropped.push_back(*it);
        it = activeTasks.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto it = waitingTasks.begin(); it != waitingTasks.end();) {
    if (sameFile(*it)) {
      dropped.push_back(*it);
      it = waitingTasks.erase(it);
    } else {
      ++it;
    }
  }
  for (DownloadTask* other : dropped) FinishTask(other, 0, "cancel", false, true);
  // The bytes the old plan counted as on disk are fetched again.
  downloadedBytes = std::max<int64_t>(downloadedBytes - (task->fileSize - pending), 0);
  MaybeSendProgress();

  util::RemoveFile(task->localFile);
  util::RemoveFile(RecordPath(task->localFile));
  verifier_.Forget(task->localFile);
  task->segmentIndex = 0;
  task->position = 0;
  task->aheadReported = 0;
  task->end = task->fileSize - 1;
  task->transferStart = 0;
  segmentTable_[task->localFile] = {SegmentEntry{0, 0, task->end}};
  if (!task->md5.empty()) WriteResumeRecord(task->localFile, task->md5, segmentTable_[task->localFile]);
  waitingTasks.push_back(task);
}

}  // namespace vlm::download
