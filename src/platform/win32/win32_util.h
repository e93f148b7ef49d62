#pragma once

// Helpers at the Win32 boundary: UTF-8 inside, UTF-16 at every API call.

#include <windows.h>

#include <optional>
#include <string>

namespace vlm::platform::win32 {

std::wstring Wide(const std::string& utf8);
std::string Narrow(const std::wstring& wide);
std::string Narrow(const wchar_t* wide, size_t size);

// Registry values of type string under `root\key`; `wow64_64` reads the 64-bit view.
std::optional<std::string> ReadRegistryString(HKEY root, const std::string& key,
                                              const std::string& value, bool wow64_64 = false);
bool WriteRegistryString(HKEY root, const std::string& key, const std::string& value,
                         const std::string& data);
// True when the value is gone afterwards (also when it never existed).
bool DeleteRegistryValue(HKEY root, const std::string& key, const std::string& value);

// "/" and "\" alike; a name for a file in a folder must be one plain component.
bool IsPlainFileName(const std::string& name);
std::string JoinPath(const std::string& dir, const std::string& name);
bool EnsureDir(const std::string& dir);
bool ReadSmallFile(const std::string& path, std::string& out);
// Writes beside `path`, flushes, then moves over it in one step.
bool WriteFileReplacing(const std::string& path, const std::string& data);
bool FileExists(const std::string& path);

// The local application-data folder ("%LOCALAPPDATA%"), without a trailing separator.
std::string LocalAppDataDir();

}  // namespace vlm::platform::win32
