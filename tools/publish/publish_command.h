#pragma once

// One subcommand of vlm-publish. Each group of commands lives in its own file and hands
// its table to main.cc, so adding a command touches only that file and the list there.

#include <string>
#include <vector>

namespace vlm::publish {

enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,    // wrong arguments
  kExitInput = 2,    // an input is missing, unreadable or malformed
  kExitFailure = 3,  // the work itself failed (writing, memory, aborted)
};

struct PublishCommand {
  const char* name;
  const char* arguments;  // for the usage text, e.g. "OLD NEW PATCH"
  const char* summary;
  int (*run)(const std::vector<std::string>& args);  // args after the command name
  bool hidden = false;    // drivers for benchmarks, left out of the usage text
};

std::vector<PublishCommand> PatchCommands();
std::vector<PublishCommand> ReleaseCommands();
std::vector<PublishCommand> SignCommands();

// Prints "vlm-publish <command>: <message>" to stderr and returns `code`.
int Fail(const char* command, int code, const std::string& message);

}  // namespace vlm::publish
