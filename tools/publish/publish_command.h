#pragma once

// One subcommand of vlm-publish. Each group of commands lives in its own file and hands
// its table to main.cc, so adding a command touches only that file and the list there.
// The table is also the help: every option a command takes is listed with its text.

#include <map>
#include <string>
#include <vector>

namespace vlm::publish {

enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,    // wrong arguments
  kExitInput = 2,    // an input is missing, unreadable or malformed
  kExitFailure = 3,  // the work itself failed (writing, memory, aborted)
  kExitRefused = 4,  // verify: the tree is not what its maps say
};

struct OptionSpec {
  const char* name;   // "--version"
  const char* value;  // what follows it in the help, e.g. "V"; nullptr for a flag
  const char* help;
  const char* alias = nullptr;  // a short form, e.g. "-o"
};

// The parsed command line of one command: options by their long name, in order given.
struct Options {
  std::map<std::string, std::vector<std::string>> values;
  std::vector<std::string> positional;
  bool Has(const std::string& key) const { return values.count(key) != 0; }
  std::string Get(const std::string& key, const std::string& fallback = {}) const {
    auto found = values.find(key);
    return found == values.end() || found->second.empty() ? fallback : found->second.back();
  }
  const std::vector<std::string>& All(const std::string& key) const {
    static const std::vector<std::string> none;
    auto found = values.find(key);
    return found == values.end() ? none : found->second;
  }
};

struct PublishCommand {
  const char* name;
  const char* arguments;  // the usage line after the name, e.g. "OLD NEW PATCH"
  const char* summary;
  int (*run)(const Options& options);
  std::vector<OptionSpec> options;
  const char* example = "";  // a whole command line, shown under the options
  bool hidden = false;       // drivers for benchmarks, left out of the usage text
};

std::vector<PublishCommand> PatchCommands();
std::vector<PublishCommand> ReleaseCommands();
std::vector<PublishCommand> VerifyCommands();

// Prints "vlm-publish <command>: <message>" to stderr and returns `code`.
int Fail(const char* command, int code, const std::string& message);

}  // namespace vlm::publish
