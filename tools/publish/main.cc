// vlm-publish: the publisher's side of the launcher's formats, used to build releases
// and the test fixtures.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "publish_command.h"

namespace vlm::publish {

int Fail(const char* command, int code, const std::string& message) {
  std::fprintf(stderr, "vlm-publish %s: %s\n", command, message.c_str());
  return code;
}

namespace {

// Every group of subcommands; add a group's table here.
std::vector<PublishCommand> AllCommands() {
  std::vector<PublishCommand> all;
  for (auto group : {PatchCommands, ReleaseCommands, SignCommands}) {
    for (const PublishCommand& c : group()) all.push_back(c);
  }
  return all;
}

void PrintUsage(const std::vector<PublishCommand>& commands) {
  std::fprintf(stderr, "usage: vlm-publish COMMAND ARGS...\n\ncommands:\n");
  for (const PublishCommand& c : commands) {
    if (c.hidden) continue;
    std::string head = std::string(c.name) + " " + c.arguments;
    std::fprintf(stderr, "  %-36s %s\n", head.c_str(), c.summary);
  }
  std::fprintf(stderr,
               "\nexit codes: 0 done, 1 usage, 2 bad or missing input, 3 the work failed\n");
}

}  // namespace
}  // namespace vlm::publish

int main(int argc, char** argv) {
  using namespace vlm::publish;
  const std::vector<PublishCommand> commands = AllCommands();
  if (argc < 2 || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help") ||
      !std::strcmp(argv[1], "help")) {
    PrintUsage(commands);
    return argc < 2 ? kExitUsage : kExitOk;
  }
  for (const PublishCommand& c : commands) {
    if (std::strcmp(argv[1], c.name) == 0) {
      return c.run(std::vector<std::string>(argv + 2, argv + argc));
    }
  }
  std::fprintf(stderr, "vlm-publish: unknown command \"%s\"\n\n", argv[1]);
  PrintUsage(commands);
  return kExitUsage;
}
