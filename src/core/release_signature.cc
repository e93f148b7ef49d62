/*
 * Signs and checks Ed25519 signatures with libsodium over a release document bound to its claims:
 * kind, version, expiry and the rollback flag. SignDocument and VerifySignature both build the
 * signed bytes through SignedBytes, so the two sides agree only while that layout stays the same.
 * The signature travels as a JSON object holding the claims and a base64 signature.
 * VerifySignature checks the key, then the JSON's shape, then the signature itself, and only then
 * compares the signed claims with what the caller expects. Every public entry first calls Ready,
 * which runs sodium_init once per process.
 */
#include "core/release_signature.h"

#include <json/json.h>
#include <sodium.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "core/release_rules.h"
#include "util/file_util.h"

namespace vlm::core {
namespace {

// The first line of the signed bytes; changing this text makes every signature issued so far fail
// with kBadSignature.
constexpr const char* kMagic = "velmora release signature 1";

bool Ready() {
  // A function-local static, so sodium_init runs once, on first use. A failed init is remembered,
  // and every later call then fails too.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string ToBase64(const unsigned char* data, size_t size) {
  // The length includes the terminating NUL, so the buffer is one byte longer than the text. For a
  // 32-byte key it is 44 characters plus the NUL, which is 45.
  const size_t length = sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL);
  std::string out(length, '\0');
  sodium_bin2base64(out.data(), length, data, size, sodium_base64_VARIANT_ORIGINAL);
  // Trims the string back to the text before the NUL that sodium_bin2base64 wrote.
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Accepts only text that decodes to exactly `expected` bytes. A 64-byte secret key offered where a
// 32-byte public key is expected fails, because the buffer is too small. Blanks and line breaks
// are skipped, so a key pasted with a trailing newline still decodes.
bool FromBase64(const std::string& text, size_t expected, std::vector<unsigned char>& out) {
  out.assign(expected, 0);
  size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  // With an end pointer given, decoding stops at the first character that is not base64 without
  // reporting an error. Comparing `end` with the text's end therefore rejects trailing junk.
  return length == expected && end == text.data() + text.size();
}

// Claims that cannot be written on one line are never signed nor accepted.
bool ClaimsWellFormed(const SignatureClaims& claims) {
  // The kind must be one of the six listed in IsSignedKind. The version may be empty; a non-empty
  // version must pass IsPlainVersion.
  if (!IsSignedKind(claims.kind)) return false;
  return claims.version.empty() || IsPlainVersion(claims.version);
}

// What is signed: a fixed first line, one line per claim, an empty line, the document.
std::string SignedBytes(const SignatureClaims& claims, const std::string& document) {
  // For kind "patchlist", empty version, expires 100 and no rollback, this gives the magic line,
  // then "kind:patchlist", "version:", "expires:100" and "rollback:0", each on its own line, then
  // an empty line, then the document's bytes.
  std::string bytes = kMagic;
  bytes += "\nkind:" + claims.kind;
  bytes += "\nversion:" + claims.version;
  bytes += "\nexpires:" + std::to_string(claims.expires);
  bytes += std::string("\nrollback:") + (claims.rollback ? "1" : "0");
  bytes += "\n\n";
  bytes += document;
  return bytes;
}

}  // namespace

bool IsSignedKind(const std::string& kind) {
  for (const char* known : {kSignedGameMap, kSignedLauncherMap, kSignedDependenceMap,
                            kSignedPredownloadMap, kSignedPatchList, kSignedGateOptions}) {
    if (kind == known) return true;
  }
  return false;
}

// The return after the switch covers values outside the enumerators, such as an integer cast to
// SignatureCheck.
const char* SignatureCheckText(SignatureCheck check) {
  switch (check) {
    case SignatureCheck::kOk: return "signature good";
    case SignatureCheck::kMissing: return "signature missing";
    case SignatureCheck::kMalformed: return "signature unreadable";
    case SignatureCheck::kBadKey: return "PublisherKey in save/setting.json is not an Ed25519 public key";
    case SignatureCheck::kWrongKind: return "signature for another kind of document";
    case SignatureCheck::kWrongVersion: return "signature for another version";
    case SignatureCheck::kExpired: return "signature expired";
    case SignatureCheck::kBadSignature: return "signature does not match";
  }
  return "signature unreadable";
}

SignatureCheck VerifySignature(const std::string& publicKey, const std::string& signatureText,
                               const std::string& document, const std::string& kind,
                               const std::string& version, int64_t now,
                               SignatureClaims* claimsOut) {
  std::vector<unsigned char> key;
  // The key is checked before the signature is looked at, so a bad configured key reports kBadKey
  // even when the signature is missing. A failed sodium_init is reported the same way.
  if (!Ready() || !FromBase64(publicKey, crypto_sign_PUBLICKEYBYTES, key))
    return SignatureCheck::kBadKey;
  if (signatureText.empty()) return SignatureCheck::kMissing;
  Json::Value root;
  if (!util::ParseJson(signatureText, root) || !root.isObject()) return SignatureCheck::kMalformed;
  // A const Json::Value returns a null value for an absent member. Missing fields therefore fail
  // the type checks below, except "rollback", where null is allowed and read as false.
  const Json::Value& k = root["kind"];
  const Json::Value& v = root["version"];
  const Json::Value& e = root["expires"];
  const Json::Value& r = root["rollback"];
  const Json::Value& s = root["signature"];
  if (!k.isString() || !v.isString() || !e.isIntegral() || !(r.isNull() || r.isBool()) ||
      !s.isString()) {
    return SignatureCheck::kMalformed;
  }
  SignatureClaims claims{k.asString(), v.asString(), e.asInt64(), r.isBool() && r.asBool()};
  std::vector<unsigned char> signature;
  if (!ClaimsWellFormed(claims) || !FromBase64(s.asString(), crypto_sign_BYTES, signature))
    return SignatureCheck::kMalformed;
  // The signature first: claims that do not verify say nothing about the document.
  const std::string bytes = SignedBytes(claims, document);
  // Checked before kind, version and expiry, so those results only ever describe claims the key
  // really signed. An edited claim yields kBadSignature, not kWrongKind.
  if (crypto_sign_verify_detached(signature.data(),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size(), key.data()) != 0) {
    return SignatureCheck::kBadSignature;
  }
  if (claims.kind != kind) return SignatureCheck::kWrongKind;
  // An empty `version` argument skips this check.
  if (!version.empty() && claims.version != version) return SignatureCheck::kWrongVersion;
  // Inclusive: with expires 1000, a `now` of 1000 already gives kExpired.
  if (now >= claims.expires) return SignatureCheck::kExpired;
  // Written only on kOk; on every other result `claimsOut` is left untouched.
  if (claimsOut) *claimsOut = claims;
  return SignatureCheck::kOk;
}

bool GenerateSigningKey(std::string& publicKey, std::string& secretKey) {
  if (!Ready()) return false;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  if (crypto_sign_keypair(pk, sk) != 0) return false;
  publicKey = ToBase64(pk, sizeof pk);
  secretKey = ToBase64(sk, sizeof sk);
  // The raw secret-key bytes are wiped once they have been encoded.
  sodium_memzero(sk, sizeof sk);
  return true;
}

std::string PublicKeyOf(const std::string& secretKey) {
  std::vector<unsigned char> sk;
  if (!Ready() || !FromBase64(secretKey, crypto_sign_SECRETKEYBYTES, sk)) return {};
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  // A libsodium Ed25519 secret key carries its public key, and this call copies it out.
  crypto_sign_ed25519_sk_to_pk(pk, sk.data());
  sodium_memzero(sk.data(), sk.size());
  return ToBase64(pk, sizeof pk);
}

bool SignDocument(const std::string& secretKey, const SignatureClaims& claims,
                  const std::string& document, std::string& signatureText, std::string& error) {
  std::vector<unsigned char> sk;
  if (!Ready() || !FromBase64(secretKey, crypto_sign_SECRETKEYBYTES, sk)) {
    error = "not an Ed25519 secret key";
    return false;
  }
  if (!ClaimsWellFormed(claims)) {
    error = "kind or version cannot be signed";
    sodium_memzero(sk.data(), sk.size());
    return false;
  }
  const std::string bytes = SignedBytes(claims, document);
  unsigned char signature[crypto_sign_BYTES];
  // The signature length output is not needed, because a detached Ed25519 signature is always
  // crypto_sign_BYTES (64) long.
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size(), sk.data());
  sodium_memzero(sk.data(), sk.size());
  Json::Value root(Json::objectValue);
  root["kind"] = claims.kind;
  root["version"] = claims.version;
  // Stored as a 64-bit JSON integer, which VerifySignature reads back with asInt64.
  root["expires"] = Json::Int64(claims.expires);
  // Always written, even when false, although VerifySignature also accepts its absence.
  root["rollback"] = claims.rollback;
  root["signature"] = ToBase64(signature, sizeof signature);
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "\t";
  // The layout has no effect on verification, because the verifier rebuilds the signed bytes from
  // the parsed fields, never from this text.
  signatureText = Json::writeString(builder, root) + "\n";
  return true;
}

int64_t UnixTimeNow() {
  // Follows the system clock, so setting the clock ahead makes signatures count as expired early.
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace vlm::core
