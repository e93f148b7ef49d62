// keygen / sign: the publisher's Ed25519 key and signatures over what its servers serve.
// The secret key stays in a file of its owner's; only the public key is ever printed.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/release_signature.h"
#include "core/version_map.h"
#include "publish_command.h"
#include "signing.h"
#include "util/file_util.h"

namespace vlm::publish {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kDefaultDays = 90;
constexpr int64_t kDay = 24 * 60 * 60;

bool ParseInteger(const std::string& text, int64_t& out) {
  if (text.empty() || text.size() > 18) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  out = std::atoll(text.c_str());
  return true;
}

bool ReadSecretKey(const char* command, const std::string& path, std::string& key) {
  std::string text;
  if (!util::ReadFileToString(path, text)) {
    Fail(command, kExitInput, "cannot read the key file \"" + path + "\"");
    return false;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  if (core::PublicKeyOf(text).empty()) {
    Fail(command, kExitInput, "\"" + path + "\" is not a secret key made by keygen");
    return false;
  }
  key = text;
  return true;
}

int RunKeygen(const std::vector<std::string>& args) {
  const char* command = "keygen";
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "-o" || args[i] == "--out") && i + 1 < args.size()) {
      out = args[++i];
    } else {
      return Fail(command, kExitUsage, "usage: keygen -o SECRET_KEY_FILE");
    }
  }
  if (out.empty()) return Fail(command, kExitUsage, "usage: keygen -o SECRET_KEY_FILE");
  std::error_code ec;
  if (fs::exists(out, ec)) return Fail(command, kExitInput, "\"" + out + "\" exists; not replaced");
  std::string publicKey, secretKey;
  if (!core::GenerateSigningKey(publicKey, secretKey))
    return Fail(command, kExitFailure, "cannot make a key");
  // Created empty and closed to others first, then filled: the secret is never readable
  // by anyone else, not even for a moment.
  if (!util::WriteStringToFile(out, "")) return Fail(command, kExitFailure, "cannot write \"" + out + "\"");
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  if (ec || !util::WriteStringToFile(out, secretKey + "\n") ||
      !util::WriteStringToFile(out + ".pub", publicKey + "\n")) {
    return Fail(command, kExitFailure, "cannot write \"" + out + "\"");
  }
  std::printf("%s\n", publicKey.c_str());
  std::fprintf(stderr,
               "vlm-publish keygen: secret key in %s (keep it off the servers), public key in "
               "%s.pub; put the public key into \"PublisherKey\" of save/setting.json\n",
               out.c_str(), out.c_str());
  return kExitOk;
}

int RunSign(const std::vector<std::string>& args) {
  const char* command = "sign";
  SigningOptions signing;
  std::vector<std::string> rest;
  if (!ExtractSigningOptions(command, args, signing, rest)) return kExitUsage;
  std::string version;
  std::vector<std::string> files;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == "--key" && i + 1 < rest.size()) {
      signing.keyFile = rest[++i];
    } else if (rest[i] == "--kind" && i + 1 < rest.size()) {
      signing.kind = rest[++i];
    } else if (rest[i] == "--version" && i + 1 < rest.size()) {
      version = rest[++i];
    } else if (rest[i].rfind("--", 0) == 0) {
      files.clear();
      break;
    } else {
      files.push_back(rest[i]);
    }
  }
  if (!signing.enabled() || signing.kind.empty() || files.empty()) {
    return Fail(command, kExitUsage,
                "usage: sign --key SECRET_KEY_FILE --kind game|launcher|dependence|predownload|"
                "patchlist|others [--version V] [--expires-days N | --expires UNIX]"
                " [--allow-rollback] FILE...");
  }
  for (const std::string& file : files) {
    if (!SignFile(command, signing, file, signing.kind, version)) return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

bool ExtractSigningOptions(const char* command, const std::vector<std::string>& args,
                           SigningOptions& signing, std::vector<std::string>& rest) {
  bool days = false, at = false;
  signing.expires = core::UnixTimeNow() + kDefaultDays * kDay;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takesValue = arg == "--sign-key" || arg == "--sign-kind" ||
                            arg == "--expires-days" || arg == "--expires";
    if (arg == "--allow-rollback") {
      signing.rollback = true;
      continue;
    }
    if (!takesValue) {
      rest.push_back(arg);
      continue;
    }
    if (i + 1 >= args.size()) {
      Fail(command, kExitUsage, "missing value after " + arg);
      return false;
    }
    const std::string& value = args[++i];
    int64_t number = 0;
    if (arg == "--sign-key") {
      signing.keyFile = value;
    } else if (arg == "--sign-kind") {
      signing.kind = value;
    } else if (!ParseInteger(value, number)) {
      Fail(command, kExitUsage, arg + " takes a whole number, not \"" + value + "\"");
      return false;
    } else if (arg == "--expires-days") {
      days = true;
      signing.expires = core::UnixTimeNow() + number * kDay;
    } else {
      at = true;
      signing.expires = number;
    }
  }
  if (days && at) {
    Fail(command, kExitUsage, "--expires-days and --expires exclude each other");
    return false;
  }
  if (!signing.kind.empty() && !core::IsSignedKind(signing.kind)) {
    Fail(command, kExitUsage, "unknown kind \"" + signing.kind + "\"");
    return false;
  }
  return true;
}

bool SignText(const char* command, const SigningOptions& signing, const std::string& text,
              const std::string& kind, const std::string& version, std::string& signature) {
  std::string key, error;
  if (!ReadSecretKey(command, signing.keyFile, key)) return false;
  core::SignatureClaims claims{signing.kind.empty() ? kind : signing.kind, version,
                               signing.expires, signing.rollback};
  if (!core::SignDocument(key, claims, text, signature, error)) {
    Fail(command, kExitInput, "cannot sign: " + error);
    return false;
  }
  return true;
}

bool SignFile(const char* command, const SigningOptions& signing, const std::string& path,
              const std::string& kind, const std::string& version) {
  std::string text;
  if (!util::ReadFileToString(path, text)) {
    Fail(command, kExitInput, "cannot read \"" + path + "\"");
    return false;
  }
  std::string claimed = version;
  if (claimed.empty()) {
    // A map names its own version; other documents are signed without one.
    core::VersionMap parsed;
    std::string error;
    if (core::ParseVersionMap(text, parsed, error)) claimed = core::MapVersionOf(parsed, text);
  }
  std::string signature;
  if (!SignText(command, signing, text, kind, claimed, signature)) return false;
  if (!util::WriteStringToFile(path + core::kSignatureSuffix, signature)) {
    Fail(command, kExitFailure, "cannot write \"" + path + core::kSignatureSuffix + "\"");
    return false;
  }
  return true;
}

std::vector<PublishCommand> SignCommands() {
  return {
      {"keygen", "-o SECRET_KEY_FILE", "a new Ed25519 key pair for signing releases", RunKeygen},
      {"sign", "--key FILE --kind KIND FILE...", "FILE.sig: a signature with kind, version, expiry",
       RunSign},
  };
}

}  // namespace vlm::publish
