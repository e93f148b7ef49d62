// keygen / sign: the publisher's Ed25519 key and signatures over what its servers serve.
// The secret key stays in a file of its owner's; only the public key is ever printed.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// Signatures expire 90 days after signing unless an expiry option is given; kDay is 86400, the
// seconds in one day.
constexpr int64_t kDefaultDays = 90;
constexpr int64_t kDay = 24 * 60 * 60;

// Accepts an optional leading minus sign followed by one or more digits, so "-5" gives -5, while
// "", "-", "+5" and "5d" are refused. The cap of 18 characters keeps every accepted value inside
// int64_t, so atoll cannot overflow.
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

// Trailing newlines, carriage returns and spaces are stripped first, because keygen writes the key
// followed by "\n". The text is accepted as a key only if a public key can be derived from it.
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

// Needs --out and takes no positional arguments. An existing file is refused, so an earlier key is
// never overwritten.
int RunKeygen(const Options& options) {
  const char* command = "keygen";
  const std::string out = options.Get("--out");
  if (out.empty() || !options.positional.empty())
    return Fail(command, kExitUsage, "-o SECRET_KEY_FILE is needed (vlm-publish keygen --help)");
  std::error_code ec;
  if (fs::exists(out, ec)) return Fail(command, kExitInput, "\"" + out + "\" exists; not replaced");
  std::string publicKey, secretKey;
  if (!core::GenerateSigningKey(publicKey, secretKey))
    return Fail(command, kExitFailure, "cannot make a key");
  // Created empty and closed to others first, then filled: the secret is never readable
  // by anyone else, not even for a moment.
  if (!util::WriteStringToFile(out, "")) return Fail(command, kExitFailure, "cannot write \"" + out + "\"");
  // Restricts the empty file to owner read and write. If this fails, ec is set, the secret is
  // never written, and the failure is reported below.
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  // Appended, not rewritten: a fresh write would make the file anew with open rights.
  bool written = false;
  if (!ec) {
    std::ofstream secret(out, std::ios::binary | std::ios::app);
    written = static_cast<bool>(secret << secretKey << "\n") && static_cast<bool>(secret.flush());
  }
  // The public key is not secret, so it gets an ordinary write to "<out>.pub".
  if (!written || !util::WriteStringToFile(out + ".pub", publicKey + "\n")) {
    return Fail(command, kExitFailure, "cannot write \"" + out + "\"");
  }
  // Only the public key goes to stdout, so it can be captured. The note about where the files are
  // goes to stderr.
  std::printf("%s\n", publicKey.c_str());
  std::fprintf(stderr,
               "vlm-publish keygen: secret key in %s (keep it off the servers), public key in "
               "%s.pub; put the public key into \"PublisherKey\" of save/setting.json\n",
               out.c_str(), out.c_str());
  return kExitOk;
}

int RunSign(const Options& options) {
  const char* command = "sign";
  SigningOptions signing;
  // The shared options give expiry and rollback here. keyFile and kind are then replaced by --key
  // and --kind, so --sign-key and --sign-kind have no effect on this command.
  if (!TakeSigningOptions(command, options, signing)) return kExitUsage;
  signing.keyFile = options.Get("--key");
  signing.kind = options.Get("--kind");
  if (!signing.enabled() || signing.kind.empty() || options.positional.empty())
    return Fail(command, kExitUsage, "--key, --kind and a FILE are needed (vlm-publish sign --help)");
  // TakeSigningOptions only checks --sign-kind, so --kind has to be checked here.
  if (!core::IsSignedKind(signing.kind))
    return Fail(command, kExitUsage, "unknown kind \"" + signing.kind + "\"");
  // Stops at the first file that fails, and the .sig files already written for earlier files stay
  // in place. The same --version applies to every file; left empty, each map claims its own
  // version.
  for (const std::string& file : options.positional) {
    if (!SignFile(command, signing, file, signing.kind, options.Get("--version"))) return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

std::vector<OptionSpec> SigningOptionSpecs() {
  return {
      {"--sign-key", "FILE", "sign what is written with this secret key (from keygen)"},
      {"--sign-kind", "KIND", "sign as this kind (predownload, dependence, ...) instead"},
      {"--expires-days", "N", "the signature ends N days from now (default 90)"},
      {"--expires", "UNIX", "the signature ends at this time (seconds since 1970)"},
      {"--allow-rollback", nullptr, "the signed version may replace a newer installed one"},
  };
}

// Takes specs by value and appends the signing options after the command's own ones.
std::vector<OptionSpec> WithSigning(std::vector<OptionSpec> specs) {
  for (const OptionSpec& spec : SigningOptionSpecs()) specs.push_back(spec);
  return specs;
}

// Both expiry options are given together is an error. Otherwise, whichever one is present replaces
// the 90-day default. For example, --expires-days 30 gives now + 2592000, while --expires is taken
// as an absolute Unix time. A negative count passes ParseInteger and would set a time in the past.
bool TakeSigningOptions(const char* command, const Options& options, SigningOptions& signing) {
  signing.keyFile = options.Get("--sign-key");
  signing.kind = options.Get("--sign-kind");
  signing.rollback = options.Has("--allow-rollback");
  signing.expires = core::UnixTimeNow() + kDefaultDays * kDay;
  if (options.Has("--expires-days") && options.Has("--expires")) {
    Fail(command, kExitUsage, "--expires-days and --expires exclude each other");
    return false;
  }
  for (const char* option : {"--expires-days", "--expires"}) {
    if (!options.Has(option)) continue;
    int64_t number = 0;
    if (!ParseInteger(options.Get(option), number)) {
      Fail(command, kExitUsage,
           std::string(option) + " takes a whole number, not \"" + options.Get(option) + "\"");
      return false;
    }
    signing.expires = std::string(option) == "--expires" ? number : core::UnixTimeNow() + number * kDay;
  }
  // An empty kind is allowed here, because the command then supplies its own kind.
  if (!signing.kind.empty() && !core::IsSignedKind(signing.kind)) {
    Fail(command, kExitUsage, "unknown kind \"" + signing.kind + "\"");
    return false;
  }
  return true;
}

// The key file is read again on every call. A non-empty --sign-kind takes precedence over the kind
// passed in by the command.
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
  // A version passed in explicitly wins over anything found in the text.
  std::string claimed = version;
  if (claimed.empty()) {
    // A map names its own version; other documents are signed without one.
    core::VersionMap parsed;
    std::string error;
    // If the text does not parse as a version map, the parse error is dropped and the signature
    // carries an empty version.
    if (core::ParseVersionMap(text, parsed, error)) claimed = core::MapVersionOf(parsed, text);
  }
  std::string signature;
  if (!SignText(command, signing, text, kind, claimed, signature)) return false;
  // The signature is written to the path plus core::kSignatureSuffix, next to the signed file. Any
  // earlier signature there is replaced.
  if (!util::WriteStringToFile(path + core::kSignatureSuffix, signature)) {
    Fail(command, kExitFailure, "cannot write \"" + path + core::kSignatureSuffix + "\"");
    return false;
  }
  return true;
}

// Each entry lists the name, usage line, summary, handler, options and an example. The sign entry
// includes the shared signing options through WithSigning, so expiry and rollback apply to it.
std::vector<PublishCommand> SignCommands() {
  return {
      {"keygen",
       "-o SECRET_KEY_FILE",
       "a new Ed25519 key pair for signing releases (the public key is printed)",
       RunKeygen,
       {{"--out", "FILE", "the secret key file to make; the public key goes to FILE.pub", "-o"}},
       "vlm-publish keygen -o ~/velmora-publisher.key"},
      {"sign",
       "--key FILE --kind KIND FILE...",
       "FILE.sig beside each FILE: a signature naming its kind, version and expiry",
       RunSign,
       WithSigning({{"--key", "FILE", "the secret key file made by keygen"},
                    {"--kind", "KIND", "game, launcher, dependence, predownload, patchlist or others"},
                    {"--version", "V", "the version signed (default: the map's own)"}}),
       "vlm-publish sign --key publisher.key --kind dependence dependence_version_map.txt"},
  };
}

}  // namespace vlm::publish
