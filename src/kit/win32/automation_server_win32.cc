// The automation channel's transport on Windows: a named pipe that only the user who
// started the launcher may open, one JSON request per line. A thread of its own waits on
// the pipe; every request is answered on the UI thread, as the windows live there.

#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "kit/automation_server.h"
#include "kit/native_window.h"
#include "platform/win32/win32_util.h"

namespace vlm::kit {
namespace {

using platform::win32::Wide;

// "\\.\pipe\name" as given, or a plain name (or a path, as scripts pass on Linux) made
// into one.
std::wstring PipeName(const std::string& name) {
  static const std::string kPrefix = "\\\\.\\pipe\\";
  if (name.rfind(kPrefix, 0) == 0) return Wide(name);
  std::string plain = name;
  for (char& c : plain)
    if (c == '\\' || c == '/' || c == ':') c = '_';
  return Wide(kPrefix + plain);
}

// Full access for the current user alone; nobody else, not even administrators.
bool UserOnlySecurity(SECURITY_ATTRIBUTES* sa, PSECURITY_DESCRIPTOR* sd) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::unique_ptr<BYTE[]> buffer(new BYTE[size]);
  bool ok = GetTokenInformation(token, TokenUser, buffer.get(), size, &size);
  CloseHandle(token);
  if (!ok) return false;
  wchar_t* sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &sid)) return false;
  std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid) + L")";
  LocalFree(sid);
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, sd, nullptr)) return false;
  sa->nLength = sizeof *sa;
  sa->lpSecurityDescriptor = *sd;
  sa->bInheritHandle = FALSE;
  return true;
}

class PipeServer {
 public:
  bool Start(const std::string& name) {
    name_ = PipeName(name);
    SECURITY_ATTRIBUTES sa{};
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!UserOnlySecurity(&sa, &sd)) return false;
    // The first instance: a pipe someone else made under this name already is refused.
    HANDLE pipe = Create(&sa, true);
    security_ = sd;
    if (pipe == INVALID_HANDLE_VALUE) return false;
    stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, pipe] { Serve(pipe); });
    return true;
  }

  ~PipeServer() {
    stopping_ = true;
    if (stopEvent_) SetEvent(stopEvent_);
    if (thread_.joinable()) thread_.join();
    if (stopEvent_) CloseHandle(stopEvent_);
    if (security_) LocalFree(security_);
  }

 private:
  HANDLE Create(SECURITY_ATTRIBUTES* sa, bool first) {
    return CreateNamedPipeW(name_.c_str(),
                            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                            PIPE_UNLIMITED_INSTANCES, 64 * 1024, 64 * 1024, 0, sa);
  }

  // Waits for `io` or the stop request; false when stopping.
  bool Wait(HANDLE pipe, OVERLAPPED* io, DWORD* bytes) {
    HANDLE events[2] = {io->hEvent, stopEvent_};
    DWORD which = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (which != WAIT_OBJECT_0) {
      CancelIo(pipe);
      GetOverlappedResult(pipe, io, bytes, TRUE);
      return false;
    }
    return GetOverlappedResult(pipe, io, bytes, FALSE);
  }

  void Serve(HANDLE pipe) {
    OVERLAPPED io{};
    io.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    while (!stopping_ && pipe != INVALID_HANDLE_VALUE) {
      ResetEvent(io.hEvent);
      DWORD bytes = 0;
      bool connected = ConnectNamedPipe(pipe, &io) ? true : GetLastError() == ERROR_PIPE_CONNECTED;
      if (!connected && GetLastError() == ERROR_IO_PENDING) connected = Wait(pipe, &io, &bytes);
      if (connected) Converse(pipe, &io);
      DisconnectNamedPipe(pipe);
    }
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    CloseHandle(io.hEvent);
  }

  // One client until it goes: lines in, answers out.
  void Converse(HANDLE pipe, OVERLAPPED* io) {
    std::string pending;
    char chunk[4096];
    while (!stopping_) {
      ResetEvent(io->hEvent);
      DWORD got = 0;
      if (!ReadFile(pipe, chunk, sizeof chunk, &got, io)) {
        if (GetLastError() != ERROR_IO_PENDING || !Wait(pipe, io, &got)) return;
      }
      if (got == 0) return;
      pending.append(chunk, got);
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty()) continue;
        std::string answer = Answer(line) + "\n";
        ResetEvent(io->hEvent);
        DWORD put = 0;
        if (!WriteFile(pipe, answer.data(), static_cast<DWORD>(answer.size()), &put, io)) {
          if (GetLastError() != ERROR_IO_PENDING || !Wait(pipe, io, &put)) return;
        }
      }
    }
  }

  // Runs the request on the UI loop and waits for its answer there.
  std::string Answer(const std::string& line) {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto answer = promise->get_future();
    backend::PostUiTask([promise, line] { promise->set_value(AutomationServer::Handle(line)); });
    while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
      if (stopping_) return "{\"ok\":false,\"error\":\"stopping\"}";
    return answer.get();
  }

  std::wstring name_;
  PSECURITY_DESCRIPTOR security_ = nullptr;
  HANDLE stopEvent_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

std::unique_ptr<PipeServer> g_server;

}  // namespace

void AutomationServer::StartFromEnvironment() {
  const char* name = std::getenv(kEnvironmentVariable);
  if (name && *name) Start(name);
}

bool AutomationServer::Start(const std::string& name) {
  Stop();
  auto server = std::make_unique<PipeServer>();
  if (!server->Start(name)) return false;
  g_server = std::move(server);
  return true;
}

void AutomationServer::Stop() { g_server.reset(); }

}  // namespace vlm::kit
