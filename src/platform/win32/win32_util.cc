/*
 * Converts between the UTF-8 strings used inside the program and the UTF-16 that Win32 calls take,
 * and builds registry, path and file helpers on that conversion. Each helper widens its string
 * arguments with Wide just before the API call and narrows text results back with Narrow.
 * WriteFileReplacing writes a uniquely named sibling file, flushes it and only then moves it over
 * the target, deleting the sibling on any failure. LocalAppDataDir prefers the environment
 * variable and falls back to the shell's folder lookup.
 */
#include "platform/win32/win32_util.h"

#include <shlobj.h>

#include <atomic>
#include <vector>

#include "platform/platform.h"

namespace vlm::platform::win32 {

// Two passes: the first call only measures the UTF-16 length, the second fills a buffer of exactly
// that size. A zero length would make the call fail, so empty input returns at once.
std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  // A failed conversion also yields an empty string, so callers cannot tell it from empty input.
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// The length is explicit, so `wide` needs no terminator and only `size` characters are converted.
std::string Narrow(const wchar_t* wide, size_t size) {
  if (size == 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(size), out.data(), n, nullptr, nullptr);
  return out;
}

std::string Narrow(const std::wstring& wide) { return Narrow(wide.data(), wide.size()); }

std::optional<std::string> ReadRegistryString(HKEY root, const std::string& key,
                                              const std::string& value, bool wow64_64) {
  // A missing key, a missing value or a type other than REG_SZ and REG_EXPAND_SZ all give nullopt.
  // An expandable string comes back unexpanded.
  HKEY h;
  REGSAM access = KEY_QUERY_VALUE | (wow64_64 ? KEY_WOW64_64KEY : 0);
  if (RegOpenKeyExW(root, Wide(key).c_str(), 0, access, &h) != ERROR_SUCCESS) return std::nullopt;
  std::wstring name = Wide(value);
  DWORD type = 0, bytes = 0;
  std::optional<std::string> result;
  if (RegQueryValueExW(h, name.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // One character more than reported, zero-filled, so a value stored without a terminator still
    // ends in one. For example, 10 bytes gives 6 characters.
    std::vector<wchar_t> buf(bytes / sizeof(wchar_t) + 1, L'\0');
    // If the value grew between the two queries, this call fails and the result stays empty.
    if (RegQueryValueExW(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()),
                         &bytes) == ERROR_SUCCESS) {
      // Counted from the bytes actually returned: "abc" stored with its terminator is 8 bytes, so
      // 4 characters, trimmed to 3.
      size_t chars = bytes / sizeof(wchar_t);
      // Stored strings may or may not carry their terminator.
      while (chars > 0 && buf[chars - 1] == L'\0') --chars;
      result = Narrow(buf.data(), chars);
    }
  }
  RegCloseKey(h);
  return result;
}

bool WriteRegistryString(HKEY root, const std::string& key, const std::string& value,
                         const std::string& data) {
  HKEY h;
  // Creates the key, and any missing keys above it, if absent.
  if (RegCreateKeyExW(root, Wide(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h,
                      nullptr) != ERROR_SUCCESS)
    return false;
  std::wstring w = Wide(data);
  // Always written as REG_SZ, and the size includes the terminator: "abc" is 8 bytes.
  LONG rc = RegSetValueExW(h, Wide(value).c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(w.c_str()),
                           static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(h);
  return rc == ERROR_SUCCESS;
}

bool DeleteRegistryValue(HKEY root, const std::string& key, const std::string& value) {
  HKEY h;
  LONG rc = RegOpenKeyExW(root, Wide(key).c_str(), 0, KEY_SET_VALUE, &h);
  if (rc == ERROR_FILE_NOT_FOUND) return true;
  if (rc != ERROR_SUCCESS) return false;
  rc = RegDeleteValueW(h, Wide(value).c_str());
  RegCloseKey(h);
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

// Rejects separators, a colon (drive or stream syntax), line breaks, "." and "..".
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:\r\n") == std::string::npos;
}

// No separator is added when `dir` already ends in one: ("C:\", "x") gives "C:\x". An empty `dir`
// returns `name` unchanged.
std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  char last = dir.back();
  return last == '\\' || last == '/' ? dir + name : dir + "\\" + name;
}

bool EnsureDir(const std::string& dir) {
  if (dir.empty()) return false;
  std::wstring w = Wide(dir);
  DWORD attr = GetFileAttributesW(w.c_str());
  // An existing path counts only if it is a folder; a file of that name gives false.
  if (attr != INVALID_FILE_ATTRIBUTES) return (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The parents first; a drive root or share root ends the walk.
  size_t sep = dir.find_last_of("\\/");
  // For "C:\a\b" with neither folder present, this recurses into "C:\a", whose separator follows
  // "C:", so the walk stops there. "C:\a" is created, then "C:\a\b". A parent's failure is not
  // checked here; the final create reports it.
  if (sep != std::string::npos && sep > 0 && dir[sep - 1] != ':' && dir[sep - 1] != '\\')
    EnsureDir(dir.substr(0, sep));
  // Also accepts a folder that appeared between the attribute check and this call.
  return CreateDirectoryW(w.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool ReadSmallFile(const std::string& path, std::string& out) {
  // Sharing writes lets the file be read while another process has it open for writing.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Cleared only after the open succeeds; a read error returns false with the partial data left in
  // `out`.
  out.clear();
  char buf[65536];
  DWORD n = 0;
  bool ok = true;
  while ((ok = ReadFile(h, buf, sizeof buf, &n, nullptr)) && n > 0) out.append(buf, n);
  CloseHandle(h);
  return ok;
}

bool WriteFileReplacing(const std::string& path, const std::string& data) {
  static std::atomic<unsigned> counter{0};
  // The process id and a per-process counter keep concurrent writers apart, e.g.
  // "cfg.json.tmp4242_0".
  std::string temp = path + ".tmp" + std::to_string(GetCurrentProcessId()) + "_" +
                     std::to_string(counter.fetch_add(1));
  std::wstring wtemp = Wide(temp);
  HANDLE h = CreateFileW(wtemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < data.size()) {
    // WriteFile takes a 32-bit count, so data goes in pieces of at most 1 GiB; a short write ends
    // the loop as a failure.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
    DWORD written = 0;
    ok = WriteFile(h, data.data() + done, chunk, &written, nullptr) && written == chunk;
    done += written;
  }
  // Flushing before the move means the replaced file's contents have reached the disk;
  // WRITE_THROUGH makes the move itself return only once done.
  ok = ok && FlushFileBuffers(h);
  CloseHandle(h);
  if (ok)
    ok = MoveFileExW(wtemp.c_str(), Wide(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(wtemp.c_str());
  return ok;
}

// Any attribute failure, including denied access, reads as absent, and folders never count.
bool FileExists(const std::string& path) {
  DWORD attr = GetFileAttributesW(Wide(path).c_str());
  return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::string LocalAppDataDir() {
  std::string dir = GetEnv("LOCALAPPDATA");
  if (!dir.empty()) return dir;
  wchar_t buf[MAX_PATH];
  // MAX_PATH is the buffer size this call requires.
  if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, buf) == S_OK) return Narrow(buf, wcslen(buf));
  return {};
}

}  // namespace vlm::platform::win32
