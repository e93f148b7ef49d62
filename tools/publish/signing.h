#pragma once

// Signing what vlm-publish writes. The options are shared by every command that writes a
// map or a gate answer; keygen and sign are commands of their own (sign_commands.cc).

#include <cstdint>
#include <string>
#include <vector>

#include "publish_command.h"

namespace vlm::publish {

struct SigningOptions {
  std::string keyFile;    // --sign-key: the secret key file made by keygen; empty: no signing
  std::string kind;       // --sign-kind: overrides the kind the command would sign as
  int64_t expires = 0;    // --expires (seconds since 1970) or --expires-days from now
  bool rollback = false;  // --allow-rollback
  bool enabled() const { return !keyFile.empty(); }
};

// The options of signing, for the tables of the commands that sign what they write.
std::vector<OptionSpec> SigningOptionSpecs();
// The same list after `specs`.
std::vector<OptionSpec> WithSigning(std::vector<OptionSpec> specs);

// Reads the signing options; false (with the message printed) on a malformed value.
bool TakeSigningOptions(const char* command, const Options& options, SigningOptions& signing);

// The signature document of `text`; false with the message printed.
bool SignText(const char* command, const SigningOptions& signing, const std::string& text,
              const std::string& kind, const std::string& version, std::string& signature);

// Writes "<path>.sig" for the file at `path`; `version` empty: the map's own version.
bool SignFile(const char* command, const SigningOptions& signing, const std::string& path,
              const std::string& kind, const std::string& version = {});

}  // namespace vlm::publish
