#pragma once

// Ed25519 signatures over what a publisher serves: version maps, patch lists and the
// gate's options. A signature travels beside its document (a detached "<file>.sig", or a
// member of the gate answer), so a document and its older readers stay as they are.
//
// The signed bytes bind the document to what it claims to be: its kind, its version, how
// long it may be served, and whether it may replace a newer installation. A mirror that
// keeps serving an old but genuine release runs into the expiry; a server that hands an
// old release to a newer installation runs into the version order.

#include <cstdint>
#include <string>

namespace vlm::core {

// The kinds a signature may name.
inline constexpr const char* kSignedGameMap = "game";
inline constexpr const char* kSignedLauncherMap = "launcher";
inline constexpr const char* kSignedDependenceMap = "dependence";
inline constexpr const char* kSignedPredownloadMap = "predownload";
inline constexpr const char* kSignedPatchList = "patchlist";
inline constexpr const char* kSignedGateOptions = "others";
bool IsSignedKind(const std::string& kind);

// The suffix of a detached signature: "version_map.txt" -> "version_map.txt.sig".
inline constexpr const char* kSignatureSuffix = ".sig";

struct SignatureClaims {
  std::string kind;
  std::string version;
  int64_t expires = 0;    // seconds since 1970 (UTC); the document is refused from then on
  bool rollback = false;  // may replace a newer installed version
};

enum class SignatureCheck {
  kOk,
  kMissing,        // no signature where one is required
  kMalformed,      // not a signature document
  kBadKey,         // the configured public key is not a key
  kWrongKind,      // signed as another kind of document
  kWrongVersion,   // signed for another version
  kExpired,
  kBadSignature,   // the document or the claims were changed, or another key signed
};
// A short English text for failure messages ("signature expired", ...).
const char* SignatureCheckText(SignatureCheck check);

// Checks `signatureText` (the JSON of a detached signature) over `document` against the
// base64 Ed25519 public key. `version` empty accepts any signed version; `now` is the
// caller's clock in seconds since 1970. `claims` receives what was signed when it passes.
[[nodiscard]] SignatureCheck VerifySignature(const std::string& publicKey,
                                             const std::string& signatureText,
                                             const std::string& document,
                                             const std::string& kind, const std::string& version,
                                             int64_t now, SignatureClaims* claims = nullptr);

// ---- The publisher's side ---------------------------------------------------------------

// A new key pair, both base64: the public key (32 bytes) and the secret key (64 bytes).
[[nodiscard]] bool GenerateSigningKey(std::string& publicKey, std::string& secretKey);
// The public key that belongs to a base64 secret key; empty when it is not one.
std::string PublicKeyOf(const std::string& secretKey);
// The signature document (JSON text) of `document` with `claims`, signed by `secretKey`.
[[nodiscard]] bool SignDocument(const std::string& secretKey, const SignatureClaims& claims,
                                const std::string& document, std::string& signatureText,
                                std::string& error);

// Seconds since 1970, UTC, from the system clock.
int64_t UnixTimeNow();

}  // namespace vlm::core
