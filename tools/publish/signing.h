#pragma once

// Signing what vlm-publish writes. The options are shared by every command that writes a
// map or a gate answer; keygen and sign are commands of their own (sign_commands.cc).

#include <cstdint>
#include <string>
#include <vector>

namespace vlm::publish {

struct SigningOptions {
  std::string keyFile;    // --sign-key: the secret key file made by keygen; empty: no signing
  std::string kind;       // --sign-kind: overrides the kind the command would sign as
  int64_t expires = 0;    // --expires (seconds since 1970) or --expires-days from now
  bool rollback = false;  // --allow-rollback
  bool enabled() const { return !keyFile.empty(); }
};

// Takes the signing options out of `args`, leaving the rest in `rest`. False (with the
// message printed) on a missing or malformed value.
bool ExtractSigningOptions(const char* command, const std::vector<std::string>& args,
                           SigningOptions& signing, std::vector<std::string>& rest);

// The signature document of `text`; false with the message printed.
bool SignText(const char* command, const SigningOptions& signing, const std::string& text,
              const std::string& kind, const std::string& version, std::string& signature);

// Writes "<path>.sig" for the file at `path`; `version` empty: the map's own version.
bool SignFile(const char* command, const SigningOptions& signing, const std::string& path,
              const std::string& kind, const std::string& version = {});

// The usage text of the options, for the commands' own usage lines.
inline constexpr const char* kSigningUsage =
    " [--sign-key FILE [--sign-kind KIND] [--expires-days N | --expires UNIX] [--allow-rollback]]";


}  // namespace vlm::publish
