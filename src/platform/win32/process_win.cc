#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cctype>
#include <map>
#include <mutex>

#include "platform/platform.h"
#include "platform/win32/win32_util.h"

namespace vlm::platform {
namespace {

using win32::Wide;

// Handles of the processes we started, kept so their exit codes can still be read.
struct Children {
  std::mutex mutex;
  std::map<int64_t, HANDLE> handles;
};
Children& OurChildren() {
  static Children children;
  return children;
}

HANDLE TakeHandle(int64_t pid, bool& ours) {
  auto& c = OurChildren();
  std::lock_guard lock(c.mutex);
  auto it = c.handles.find(pid);
  ours = it != c.handles.end();
  if (ours) return it->second;
  return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
}

void Release(int64_t pid, HANDLE h, bool ours, bool forget) {
  if (!ours) {
    if (h) CloseHandle(h);
    return;
  }
  if (!forget) return;
  auto& c = OurChildren();
  std::lock_guard lock(c.mutex);
  auto it = c.handles.find(pid);
  if (it != c.handles.end()) {
    CloseHandle(it->second);
    c.handles.erase(it);
  }
}

// One argument as the C runtime's parser reads it back: quotes around anything with blanks
// or quotes; backslashes doubled only where a quote follows them.
std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++backslashes;
      ++i;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out += arg[i];
  }
  return out + L"\"";
}

bool HasSeparator(const std::string& path) { return path.find_first_of("\\/") != std::string::npos; }

bool HasUrlScheme(const std::string& url, const char* scheme) {
  size_t n = std::char_traits<char>::length(scheme);
  if (url.size() <= n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  return true;
}

}  // namespace

int64_t StartProcess(const std::string& program, const std::vector<std::string>& args,
                     const std::string& working_dir) {
  if (program.empty() || program.find('"') != std::string::npos) return -1;
  std::wstring application;
  if (HasSeparator(program)) {
    // Relative to the caller's folder, not to the child's new working folder.
    std::wstring w = Wide(program);
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return -1;
    application.resize(n);
    n = GetFullPathNameW(w.c_str(), n, application.data(), nullptr);
    application.resize(n);
  }
  // The program always in quotes: "C:\Velmora Game\KORV.exe" unquoted could start
  // "C:\Velmora.exe" instead.
  std::wstring command = L"\"" + (application.empty() ? Wide(program) : application) + L"\"";
  for (const auto& a : args) command += L" " + QuoteArgument(Wide(a));
  std::wstring dir = Wide(working_dir);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), command.data(), nullptr,
                      nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, nullptr,
                      dir.empty() ? nullptr : dir.c_str(), &si, &pi))
    return -1;
  CloseHandle(pi.hThread);
  auto& c = OurChildren();
  std::lock_guard lock(c.mutex);
  c.handles[pi.dwProcessId] = pi.hProcess;
  return pi.dwProcessId;
}

bool IsProcessAlive(int64_t pid) {
  if (pid <= 0) return false;
  bool ours;
  HANDLE h = TakeHandle(pid, ours);
  bool alive = h && WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  Release(pid, h, ours, false);
  return alive;
}

std::optional<int> WaitProcess(int64_t pid, int timeout_ms) {
  if (pid <= 0) return -1;
  bool ours;
  HANDLE h = TakeHandle(pid, ours);
  if (!h) return -1;
  DWORD r = WaitForSingleObject(h, static_cast<DWORD>(std::max(timeout_ms, 0)));
  if (r == WAIT_TIMEOUT) {
    Release(pid, h, ours, false);
    return std::nullopt;
  }
  DWORD code = 0;
  std::optional<int> result = -1;
  if (r == WAIT_OBJECT_0 && GetExitCodeProcess(h, &code)) result = static_cast<int>(code);
  // Asked once, like a reaped child: the id may now belong to someone else.
  Release(pid, h, ours, true);
  return result;
}

void ForgetProcess(int64_t pid) {
  if (pid <= 0) return;
  Release(pid, nullptr, true, true);
}

bool SelfDelete(const std::string& executable) {
  // A running program cannot delete its own file; cmd does it once we are gone. The
  // path goes into a cmd line, so nothing cmd would expand may be in it.
  if (executable.empty() || executable.find_first_of("\"%") != std::string::npos) return false;
  if (DeleteFileW(Wide(executable).c_str())) return true;
  // Our end must win the race with cmd's start.
  SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  std::wstring path = Wide(executable);
  SHChangeNotify(SHCNE_DELETE, SHCNF_PATHW, path.c_str(), nullptr);
  std::wstring parameters = L"/c del /q \"" + path + L"\"";
  auto r = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", L"cmd.exe", parameters.c_str(), nullptr, SW_HIDE));
  return r > 32;
}

bool OpenUrl(const std::string& url) {
  // Addresses come from configuration and web pages: only web and mail links, so a
  // page cannot make us open local files or programs.
  if (!HasUrlScheme(url, "http://") && !HasUrlScheme(url, "https://") &&
      !HasUrlScheme(url, "mailto:"))
    return false;
  std::vector<std::string> command = SplitCommandLine(GetEnv("VLM_OPEN_URL_COMMAND"));
  if (!command.empty()) {
    std::vector<std::string> args(command.begin() + 1, command.end());
    args.push_back(url);
    int64_t pid = StartProcess(command[0], args);
    ForgetProcess(pid);
    return pid > 0;
  }
  auto r = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", Wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return r > 32;
}

}  // namespace vlm::platform
