#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

using CURL = void;

namespace vlm::download {

// (id, code, server-relative path, message): code 0 with an empty message is a complete
// (and, with an MD5, verified) file. -5: received bytes could not be stored; the message
// is "disk full:" or "write failed:" with the folder.
using FileDoneCallback = void (*)(int id, int code, const std::string& path,
                                  const std::string& message);
// (id, bytes per second of one transfer).
using ProgressCallback = void (*)(int id, double bytesPerSecond);

inline constexpr int64_t kSegmentSize = 0x2000000;  // 32 MiB

// One segment of a file that is queued or running: the next offset to fetch and the
// last offset of the segment, inclusive. begin > end means the segment is complete.
struct SegmentEntry {
  int segmentIndex = 0;
  int64_t begin = 0;
  int64_t end = 0;
  bool operator==(const SegmentEntry&) const = default;
};

// One segment in flight. Owned by the waiting or the active list of the manager until
// FinishTask frees it; while active it owns its open file and its transfer handle.
struct DownloadTask {
  std::string path;       // server-relative
  std::string localFile;  // full local path of the target file
  std::string md5;        // expected MD5 of the whole file; empty: no check, no resume
  CURL* transfer = nullptr;
  std::FILE* file = nullptr;
  int64_t fileOffset = -1;  // where the open file's write position is; -1 unknown
  int retryCount = 0;
  int serverIndex = 0;
  int callerId = 0;
  uint32_t lastFlushTick = 0;
  int segmentIndex = 0;
  int64_t position = 0;  // next offset to write
  int64_t end = 0;       // last offset of the segment, inclusive
  int64_t fileSize = 0;
  int64_t transferStart = 0;  // `position` when the current transfer started
  int64_t aheadReported = 0;  // `position` when the verifier was last told of written bytes
  // The server answered this resumed range with the whole file.
  bool wholeFileAnswer = false;
  // The system refused to store received bytes (errno); the transfer is ended for it.
  int writeErrno = 0;
  char errorText[256] = {};
  std::mutex lock;  // held while the segment's table entry and the record are rewritten
  FileDoneCallback onDone = nullptr;
  ProgressCallback onProgress = nullptr;
};

}  // namespace vlm::download
