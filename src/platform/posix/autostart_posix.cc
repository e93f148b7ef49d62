// Autostart as an XDG autostart entry "<name>.desktop". The command is a command line
// in our own quoting (SplitCommandLine); the entry stores it as a desktop-entry Exec
// value, and reading turns it back, so comparing commands compares their arguments.

#include <errno.h>
#include <unistd.h>

#include <sstream>

#include "platform/platform.h"
#include "platform/posix/posix_files.h"

namespace vlm::platform {
namespace {

bool ValidName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\n\r") == std::string::npos;
}

std::string EntryPath(const std::string& name) { return AutostartDir() + "/" + name + ".desktop"; }

// One argument for Exec: quoted when it holds a reserved character; inside quotes
// ", `, $ and \ take a backslash. A literal % is written %% (field codes).
std::string QuoteExecArg(const std::string& arg) {
  static const char* kReserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string body;
  for (char c : arg) {
    if (c == '%') {
      body += "%%";
      continue;
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') body += '\\';
    body += c;
  }
  if (!arg.empty() && arg.find_first_of(kReserved) == std::string::npos) return body;
  return "\"" + body + "\"";
}

// The key file's own string escapes, applied on top of the Exec quoting.
std::string EscapeValue(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string UnescapeValue(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: out += c;
    }
  }
  return out;
}

std::vector<std::string> ParseExec(const std::string& exec) {
  std::vector<std::string> args;
  std::string cur;
  bool in_arg = false, quoted = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (c == '%' && i + 1 < exec.size()) {
      // %% is a literal %; other field codes have no meaning for autostart.
      if (exec[++i] == '%') {
        cur += '%';
        in_arg = true;
      }
      continue;
    }
    if (quoted) {
      if (c == '\\' && i + 1 < exec.size()) {
        cur += exec[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        cur += c;
      }
    } else if (c == '"') {
      quoted = true;
      in_arg = true;
    } else if (c == ' ' || c == '\t') {
      if (in_arg) args.push_back(cur);
      cur.clear();
      in_arg = false;
    } else {
      cur += c;
      in_arg = true;
    }
  }
  if (in_arg) args.push_back(cur);
  return args;
}

std::string ExecValue(const std::string& path) {
  std::string text;
  if (!posix::ReadSmallFile(path, text)) return {};
  std::istringstream in(text);
  std::string line;
  bool in_main_group = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (in_main_group && line.compare(0, 5, "Exec=") == 0) return line.substr(5);
  }
  return {};
}

}  // namespace

std::string ReadAutostart(const std::string& name) {
  if (!ValidName(name)) return {};
  return JoinCommandLine(ParseExec(UnescapeValue(ExecValue(EntryPath(name)))));
}

int SetAutostart(const std::string& name, const std::string& command) {
  std::vector<std::string> args = SplitCommandLine(command);
  if (!ValidName(name) || args.empty()) return -1;
  std::string path = EntryPath(name);
  std::string current = ExecValue(path);
  if (!current.empty() && ParseExec(UnescapeValue(current)) == args) return 0;
  std::string exec;
  for (const auto& a : args) {
    if (!exec.empty()) exec += ' ';
    exec += QuoteExecArg(a);
  }
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + EscapeValue(name) +
                      "\nExec=" + EscapeValue(exec) +
                      "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  if (!posix::EnsureDir(AutostartDir(), 0755, false)) return -1;
  return posix::WriteFileReplacing(path, entry, 0644) ? 1 : -1;
}

bool RemoveAutostart(const std::string& name) {
  if (!ValidName(name)) return false;
  return unlink(EntryPath(name).c_str()) == 0 || errno == ENOENT;
}

}  // namespace vlm::platform
