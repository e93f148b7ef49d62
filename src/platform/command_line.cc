// Our own command-line quoting, the same on every system: settings and autostart
// entries store command lines in this form.

#include "platform/platform.h"

namespace vlm::platform {

std::vector<std::string> SplitCommandLine(const std::string& parameters) {
  std::vector<std::string> out;
  std::string current;
  bool in_token = false;  // also true for an empty "" argument
  bool quoted = false;
  for (size_t i = 0; i < parameters.size(); ++i) {
    char c = parameters[i];
    if (c == '\\' && i + 1 < parameters.size() && parameters[i + 1] == '"') {
      current += '"';
      in_token = true;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      in_token = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
      if (in_token) out.push_back(std::move(current));
      current.clear();
      in_token = false;
    } else {
      current += c;
      in_token = true;
    }
  }
  if (in_token) out.push_back(std::move(current));
  return out;
}

std::string JoinCommandLine(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ' ';
    bool plain = !a.empty() && a.find_first_of(" \t\n\r\"") == std::string::npos;
    if (plain) {
      out += a;
      continue;
    }
    out += '"';
    for (char c : a) {
      if (c == '"') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

}  // namespace vlm::platform
