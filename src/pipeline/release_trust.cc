/*
 * Gathers the checks the pipeline applies to what servers send. It covers which server and
 * activity addresses are allowed, whether signatures are needed, fetching and verifying detached
 * signatures, and whether a remote version would be a rollback.
 */
#include "pipeline/release_trust.h"

#include <cstdlib>

#include "core/address_policy.h"
#include "core/launcher_context.h"
#include "core/version_map.h"
#include "download/download_manager.h"

namespace vlm::pipeline {
namespace {

std::string* g_fetched = nullptr;  // worker thread only, for the one request in flight

void KeepSignature(int id, int code, const std::string& url, const char* data, size_t size,
                   const std::string& message) {
  // Only a clean answer is kept: code 0, no message and a body.
  if (g_fetched && code == 0 && message.empty() && data) g_fetched->assign(data, size);
}

// Dotted or underscored decimal numbers ("1.0.12"); false for anything else.
bool NumberParts(const std::string& version, std::vector<long long>& parts) {
  parts.clear();
  std::string current;
  for (size_t i = 0; i <= version.size(); ++i) {
    // A '.' is fed after the last character to close the final number. "1.0.12" gives {1, 0, 12}.
    // An empty part, as in "1..2", a part over nine digits, or any other character gives false.
    const char c = i < version.size() ? version[i] : '.';
    if (c == '.' || c == '_') {
      if (current.empty() || current.size() > 9) return false;
      parts.push_back(std::atoll(current.c_str()));
      current.clear();
    } else if (c >= '0' && c <= '9') {
      current += c;
    } else {
      return false;
    }
  }
  return !parts.empty();
}

}  // namespace

std::string RefusedServer(const std::vector<std::string>& list) {
  return core::FirstRefusedAddress(list,
                                   core::LauncherContext::Instance().baseConfig.allowLoopbackHttp);
}

bool ActivityAddressAllowed(const std::string& url) {
  return core::IsAllowedAddress(url, core::LauncherContext::Instance().baseConfig.allowLoopbackHttp);
}

bool SignaturesRequired() {
  return !core::LauncherContext::Instance().baseConfig.publisherKey.empty();
}

std::string FetchSignature(const std::string& path) {
  std::string text;
  // The text is filled only if KeepSignature runs before DownloadMemory returns. Otherwise the
  // empty string comes back.
  g_fetched = &text;
  download::DownloadManager::Instance().DownloadMemory(path + core::kSignatureSuffix, "",
                                                       &KeepSignature, 0);
  g_fetched = nullptr;
  return text;
}

std::string CheckSignature(const std::string& signatureText, const std::string& document,
                           const char* kind, const std::string& version,
                           core::SignatureClaims* claims) {
  // An empty result means accepted, and nothing is checked when no publisher key is set.
  if (!SignaturesRequired()) return {};
  const core::SignatureCheck check =
      core::VerifySignature(core::LauncherContext::Instance().baseConfig.publisherKey,
                            signatureText, document, kind, version, core::UnixTimeNow(), claims);
  if (check == core::SignatureCheck::kOk) return {};
  return std::string("Signature Failed:") + core::SignatureCheckText(check);
}

bool IsOlderVersion(int pass, const std::string& remote, const std::string& installed) {
  // An empty or unparsable version never counts as older.
  if (remote.empty() || installed.empty()) return false;
  if (pass != core::State::kLauncherPass) {
    // Parts are compared in the order ParseVersionTriple fills its out-parameters, second argument
    // first, then third, then fourth.
    int ra = 0, rb = 0, rc = 0, ia = 0, ib = 0, ic = 0;
    if (!core::ParseVersionTriple(remote, ra, rc, rb) ||
        !core::ParseVersionTriple(installed, ia, ic, ib)) {
      return false;
    }
    if (ra != ia) return ra < ia;
    if (rc != ic) return rc < ic;
    return rb < ib;
  }
  std::vector<long long> r, i;
  // For example, {1, 2} is older than {1, 10}, and {1, 0} is older than {1, 0, 1}.
  if (!NumberParts(remote, r) || !NumberParts(installed, i)) return false;
  return r < i;  // lexicographic over the numbers; a shorter prefix is older
}

std::string RollbackText(const std::string& remote, const std::string& installed) {
  return "Signature Failed:version " + remote + " is older than the installed " + installed +
         " and not signed as a rollback";
}

}  // namespace vlm::pipeline
