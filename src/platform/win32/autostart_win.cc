// Autostart as a value of the user's Run key: the value holds the command line; commands
// compare by their arguments, as the other systems' entries do.

#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/win32_util.h"

namespace vlm::platform {
namespace {

constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

bool ValidName(const std::string& name) {
  return !name.empty() && name.size() < 16383 && name.find_first_of("\\\r\n") == std::string::npos;
}

}  // namespace

std::string ReadAutostart(const std::string& name) {
  if (!ValidName(name)) return {};
  return win32::ReadRegistryString(HKEY_CURRENT_USER, kRunKey, name).value_or("");
}

int SetAutostart(const std::string& name, const std::string& command) {
  std::vector<std::string> args = SplitCommandLine(command);
  if (!ValidName(name) || args.empty()) return -1;
  auto current = win32::ReadRegistryString(HKEY_CURRENT_USER, kRunKey, name);
  if (current && SplitCommandLine(*current) == args) return 0;
  return win32::WriteRegistryString(HKEY_CURRENT_USER, kRunKey, name, command) ? 1 : -1;
}

bool RemoveAutostart(const std::string& name) {
  return ValidName(name) && win32::DeleteRegistryValue(HKEY_CURRENT_USER, kRunKey, name);
}

}  // namespace vlm::platform
