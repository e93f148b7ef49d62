#pragma once

// Why a pass failed, decided where the cause is known (a transfer's result, an HTTP
// status, the system's error number, a release that does not parse) and carried as a
// value to the box the player sees, so no one has to guess it back from a message.

#include <cstdint>
#include <string>

namespace vlm::core {

enum class FailureKind : int {
  kNone = 0,
  kNetwork,         // no answer: the network, or every server, is unreachable
  kCertificate,     // a server's certificate was refused
  kServerFile,      // a server answered, but a file is missing there or not what it should be
  kDiskFull,        // the disk has no room for what the pass writes
  kNoPermission,    // the folder may not be written
  kDamagedRelease,  // a release that cannot be used: its map, a patch's output
  kCancelled,       // the player or the launcher stopped the pass
};

struct Failure {
  FailureKind kind = FailureKind::kNone;
  std::string folder;        // kDiskFull, kNoPermission: where the write was refused
  uint64_t bytesNeeded = 0;  // kDiskFull: how much more room the pass needs; 0 unknown

  bool operator==(const Failure&) const = default;
};

// The language identifier of the text that tells the player what happened and what to
// do; {p1} is the folder, {p2} the room needed where the kind has them.
const char* FailureTextKey(FailureKind kind);
// A stable word for logs and reports.
const char* FailureName(FailureKind kind);

// A write the system refused with error number `error`.
FailureKind FailureOfWrite(int error);

// What may be shown or kept of a detail: the values of the query parameters that
// identify the player ("key", "udid") are replaced, and at most `cap` bytes are kept,
// cut at a character boundary with a note of what was left out.
inline constexpr size_t kDetailCap = 4096;
std::string RedactDetail(const std::string& text);
std::string CapDetail(const std::string& text, size_t cap = kDetailCap);

}  // namespace vlm::core
