/*
 * Maps failure kinds to display text keys and short names, sorts write errno values into kinds,
 * and prepares failure detail for display: RedactDetail masks secret query values and CapDetail
 * shortens the text without splitting a UTF-8 character.
 */
#include "core/failure.h"

#include <cerrno>

namespace vlm::core {

const char* FailureTextKey(FailureKind kind) {
  switch (kind) {
    case FailureKind::kNetwork: return "STRING_FAIL_NETWORK";
    case FailureKind::kCertificate: return "STRING_FAIL_CERTIFICATE";
    case FailureKind::kServerFile: return "STRING_FAIL_SERVER_FILE";
    case FailureKind::kDiskFull: return "STRING_FAIL_DISK_FULL";
    case FailureKind::kNoPermission: return "STRING_FAIL_NO_PERMISSION";
    case FailureKind::kDamagedRelease: return "STRING_FAIL_DAMAGED_RELEASE";
    case FailureKind::kCancelled: return "STRING_FAIL_CANCELLED";
    case FailureKind::kNone: break;
  }
  // kNone, and any value outside the listed cases, gets the generic update error text.
  return "STRING_ERROR_UPDATE";
}

const char* FailureName(FailureKind kind) {
  switch (kind) {
    case FailureKind::kNetwork: return "network";
    case FailureKind::kCertificate: return "certificate";
    case FailureKind::kServerFile: return "server-file";
    case FailureKind::kDiskFull: return "disk-full";
    case FailureKind::kNoPermission: return "no-permission";
    case FailureKind::kDamagedRelease: return "damaged-release";
    case FailureKind::kCancelled: return "cancelled";
    case FailureKind::kNone: break;
  }
  return "unknown";
}

FailureKind FailureOfWrite(int error) {
  switch (error) {
    case ENOSPC:
#ifdef EDQUOT  // no quotas in the Windows C runtime's numbers
    case EDQUOT:
#endif
    // A file too large for the volume counts as a full disk; every other errno gives kNone.
    case EFBIG:
      return FailureKind::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return FailureKind::kNoPermission;
    default:
      return FailureKind::kNone;
  }
}

namespace {

bool EndsValue(char c) {
  return c == '&' || c == '#' || c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == ')' ||
         c == '"' || c == '\'' || c == '<' || c == '>';
}

// Longest prefix of `text` of at most `cap` bytes that does not split a UTF-8 sequence.
size_t CharBoundary(const std::string& text, size_t cap) {
  if (cap >= text.size()) return text.size();
  // Steps back over continuation bytes so the cut falls before the lead byte: cap 4 on "ab"
  // followed by a 3-byte character gives 2.
  size_t end = cap;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

std::string RedactDetail(const std::string& text) {
  static const char* const kSecretNames[] = {"key=", "udid="};
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    out.push_back(c);
    ++i;
    // Only a name right after '?' or '&' counts; matching is case-sensitive, so "a?key=abc&x=1"
    // becomes "a?key=***&x=1".
    if (c != '?' && c != '&') continue;
    for (const char* name : kSecretNames) {
      const size_t n = std::char_traits<char>::length(name);
      if (text.compare(i, n, name) != 0) continue;
      out.append(name);
      i += n;
      size_t end = i;
      while (end < text.size() && !EndsValue(text[end])) ++end;
      if (end > i) out.append("***");
      // The terminator is not consumed, so a following "&udid=" is still checked on the next pass.
      i = end;
      break;
    }
  }
  return out;
}

std::string CapDetail(const std::string& text, size_t cap) {
  if (text.size() <= cap) return text;
  const size_t keep = CharBoundary(text, cap);
  // The suffix counts the dropped bytes, so the result may exceed cap: 10 ASCII bytes with cap 4
  // give the first 4 plus "(6 more bytes)".
  return text.substr(0, keep) + "\n... (" + std::to_string(text.size() - keep) + " more bytes)";
}

}  // namespace vlm::core
