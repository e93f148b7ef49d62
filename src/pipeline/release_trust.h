#pragma once

// What the pipeline asks before it takes anything a server sent: that every server it is
// pointed at is reached over TLS, and, with a publisher key in "setting.json", that each
// document carries the publisher's signature, is not past its expiry and does not take
// the installation back to an older version unless the publisher said it may.

#include <string>
#include <vector>

#include "core/release_signature.h"

namespace vlm::pipeline {

// The first server of `list` that may not be reached; empty when every one may.
std::string RefusedServer(const std::vector<std::string>& list);
// Whether the gate's activity address may be shown.
bool ActivityAddressAllowed(const std::string& url);

// Whether documents must be signed: a publisher key is configured.
bool SignaturesRequired();

// The detached signature of `path` from the active servers; empty when none has one.
// Blocks like any small document. Worker thread.
std::string FetchSignature(const std::string& path);

// Empty when `document` is signed as `kind` (and `version`, when not empty) and not
// expired; otherwise the failure text, "Signature Failed:<why>". `claims` receives what was
// signed. Always passes when no publisher key is configured.
std::string CheckSignature(const std::string& signatureText, const std::string& document,
                           const char* kind, const std::string& version,
                           core::SignatureClaims* claims = nullptr);

// Whether `remote` is an older version than `installed`: game versions by their order
// (A, then C, then B), launcher versions by their dotted numbers. Versions that cannot be
// ordered are not older.
bool IsOlderVersion(int pass, const std::string& remote, const std::string& installed);
// The failure text for a refused rollback.
std::string RollbackText(const std::string& remote, const std::string& installed);

}  // namespace vlm::pipeline
