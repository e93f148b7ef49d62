// vlm-publish: the publisher's side of the launcher's formats, used to build releases
// and the test fixtures.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "publish_command.h"
#include "util/format.h"

namespace vlm::publish {

// Every command's run function uses this, so each error line carries the command's name and the
// exit code comes back in one statement.
int Fail(const char* command, int code, const std::string& message) {
  std::fprintf(stderr, "vlm-publish %s: %s\n", command, message.c_str());
  return code;
}

namespace {

// Every group of subcommands; add a group's table here.
std::vector<PublishCommand> AllCommands() {
  std::vector<PublishCommand> all;
  // Commands keep the order of their groups and tables. main takes the first entry whose name
  // matches, so a name repeated in a later group is never reached.
  for (auto group : {PatchCommands, ReleaseCommands, VerifyCommands}) {
    for (const PublishCommand& c : group()) all.push_back(c);
  }
  return all;
}

constexpr const char* kExitCodes =
    "exit codes: 0 done, 1 usage, 2 bad or missing input, 3 the work failed,\n"
    "4 verify found the tree differs from its maps\n";

void PrintUsage(std::FILE* out, const std::vector<PublishCommand>& commands) {
  std::fprintf(out,
               "usage: vlm-publish COMMAND [OPTIONS] ARGS...\n"
               "       vlm-publish COMMAND --help   every option of COMMAND, with an example\n"
               "\ncommands:\n");
  for (const PublishCommand& c : commands) {
    // Hidden commands are only left out of this list; they still run by name and answer --help.
    if (c.hidden) continue;
    std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
  }
  std::fprintf(out,
               "\nexample:\n"
               "  vlm-publish release --new game-1 --version 10077_1_0 -o www/cdn\n"
               "\n%s",
               kExitCodes);
}

std::string OptionHead(const OptionSpec& o) {
  // For example, alias -o, name --out and value FILE give "-o, --out FILE"; a flag has no value
  // part.
  std::string head = o.alias ? std::string(o.alias) + ", " + o.name : o.name;
  if (o.value) head += std::string(" ") + o.value;
  return head;
}

void PrintCommandHelp(const PublishCommand& c) {
  std::printf("usage: vlm-publish %s %s\n\n%s\n", c.name, c.arguments, c.summary);
  if (!c.options.empty()) {
    std::printf("\noptions:\n");
    for (const OptionSpec& o : c.options) {
      const std::string head = OptionHead(o);
      // Long heads get their text on the next line, so the texts stay in one column.
      if (head.size() > 26)
        std::printf("  %s\n  %-26s %s\n", head.c_str(), "", o.help);
      else
        std::printf("  %-26s %s\n", head.c_str(), o.help);
    }
  }
  std::printf("  %-26s %s\n", "-h, --help", "this text");
  // An empty example is skipped; the field defaults to "", not null.
  if (*c.example) std::printf("\nexample:\n  %s\n", c.example);
  std::printf("\n%s", kExitCodes);
}

// "--name value" pairs and flags, as the command's table says; anything else that starts
// with "-" is a mistake and is named, with the option it most likely meant.
bool ParseOptions(const PublishCommand& c, const std::vector<std::string>& args, Options& out) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and any word not starting with '-' are positional, so a word like "-5" can only
    // get through as the value of an option that takes one.
    if (arg.size() < 2 || arg[0] != '-') {
      out.positional.push_back(arg);
      continue;
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& o : c.options) {
      // The loop does not stop at a match, so when two specs share a name or alias the last one
      // wins.
      if (arg == o.name || (o.alias && arg == o.alias)) spec = &o;
    }
    if (!spec) {
      std::vector<std::string> known;
      for (const OptionSpec& o : c.options) known.push_back(o.name);
      known.push_back("--help");
      std::string message = "unknown option \"" + arg + "\"";
      const std::string nearest = util::NearestWord(arg, known);
      if (!nearest.empty()) message += "; did you mean \"" + nearest + "\"?";
      Fail(c.name, kExitUsage, message + " (vlm-publish " + c.name + " --help lists them)");
      return false;
    }
    if (!spec->value) {
      // A flag is stored as "1", so Has finds it and Get returns "1"; repeating it adds another
      // "1".
      out.values[spec->name].push_back("1");
      continue;
    }
    // A value option as the last word has nothing to take.
    if (i + 1 >= args.size()) {
      Fail(c.name, kExitUsage, std::string("missing ") + spec->value + " after " + arg);
      return false;
    }
    // The next word is taken as the value even when it starts with '-'; for example, --suffix -x
    // stores "-x".
    out.values[spec->name].push_back(args[++i]);
  }
  return true;
}

// This runs before parsing, so --help anywhere, even as an option's value, shows the help, and
// unknown options around it are not reported.
bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

}  // namespace
}  // namespace vlm::publish

int main(int argc, char** argv) {
  using namespace vlm::publish;
  const std::vector<PublishCommand> commands = AllCommands();
  // With no command word, the usage goes to stderr and the exit code is 1.
  if (argc < 2) {
    PrintUsage(stderr, commands);
    return kExitUsage;
  }
  const std::string word = argv[1];
  if (word == "-h" || word == "--help" || word == "help") {
    // "help COMMAND" shows that command's help. An unknown COMMAND, as well as -h and --help,
    // falls through to the general usage on stdout with exit 0.
    if (word == "help" && argc > 2) {
      for (const PublishCommand& c : commands) {
        if (argv[2] == std::string(c.name)) {
          PrintCommandHelp(c);
          return kExitOk;
        }
      }
    }
    PrintUsage(stdout, commands);
    return kExitOk;
  }
  // Only the words after the command name reach the command.
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const PublishCommand& c : commands) {
    if (word != c.name) continue;
    if (AsksForHelp(args)) {
      PrintCommandHelp(c);
      return kExitOk;
    }
    Options options;
    if (!ParseOptions(c, args, options)) return kExitUsage;
    // The command's own return value becomes the process's exit code.
    return c.run(options);
  }
  std::vector<std::string> names;
  for (const PublishCommand& c : commands) {
    // Suggestions come only from visible names, so a typo never points at a hidden command.
    if (!c.hidden) names.push_back(c.name);
  }
  std::string message = "vlm-publish: unknown command \"" + word + "\"";
  const std::string nearest = vlm::util::NearestWord(word, names);
  if (!nearest.empty()) message += "; did you mean \"" + nearest + "\"?";
  std::fprintf(stderr, "%s\n\n", message.c_str());
  PrintUsage(stderr, commands);
  return kExitUsage;
}
