#pragma once

// The two appliers that rebuild a new file from an old file and a patch.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "patch/patch_format.h"

namespace vlm {

// Results of ApplyPatchStreaming.
enum PatchResult : int {
  kPatchOk = 0,
  kPatchUnreadable = -1,      // not openable (detail: system error), unreadable, not inflatable
  kPatchBadHeader = -2,
  kPatchOldFileFailed = -3,
  kPatchNewFileFailed = -4,
  kPatchHeaderRecheckFailed = -6,
  kPatchBodyTooShort = -7,
  kPatchControlBeyondBody = -8,
  kPatchDiffBeyondBody = -9,
  kPatchNoWorkBuffer = -10,
  kPatchNoOldBuffer = -11,
  kPatchApplyFailed = -12,    // detail says why
};

// `detail` values that come with kPatchApplyFailed.
enum PatchDetail : int {
  kPatchDetailNone = 0,
  kPatchDetailTruncatedControl = -1,
  kPatchDetailBadLengths = -2,
  kPatchDetailDiffStepFailed = -3,
  kPatchDetailExtraBeyondNewSize = -4,
  kPatchDetailExtraStepFailed = -5,
  kPatchDetailAborted = -6,
};

struct PatchApplyOptions {
  // Checked between pieces and between triples; the launcher sets it when it quits.
  const std::atomic<bool>* abort_requested = nullptr;
  // Called after every piece written: bytes of the new file written so far, new size.
  std::function<void(int64_t written, int64_t total)> progress;
  // Size of the work pieces; only tests use anything but the default.
  size_t chunk_size = kPatchChunkSize;
  // When set, `new_file` lies below this folder and is made as a fresh file with every
  // folder level from here down held as it is checked: a link planted at a level or at
  // the name is never written through.
  std::string output_root;
};

// Rebuilds `new_file` from `old_file` and `patch_file` with two work buffers of
// `chunk_size`, reading the old file as it goes. Returns a PatchResult; `detail` carries
// the system error for an unopenable patch or a PatchDetail for kPatchApplyFailed.
// `new_file` is created or truncated and must not be `old_file`.
[[nodiscard]] int ApplyPatchStreaming(const std::string& old_file, const std::string& new_file,
                                      const std::string& patch_file, int& detail,
                                      const PatchApplyOptions& options = {});

// What the in-memory applier did: `code` 0 or -1, and for a failure the account its
// callers print (byte for byte what the tool shows, without a final newline).
struct [[nodiscard]] InMemoryPatchResult {
  int code = 0;
  std::string report;
};

// Rebuilds `new_file` with the old file, the new file and the patch all in memory.
// `output_root` as in PatchApplyOptions.
[[nodiscard]] InMemoryPatchResult ApplyPatchInMemory(const std::string& old_file,
                                                     const std::string& new_file,
                                                     const std::string& patch_file,
                                                     const std::string& output_root = {});

}  // namespace vlm
