// vlm-automate.exe: one request to a running launcher's automation channel (a named
// pipe on Windows), the answer on standard output.
//
//   vlm-automate launcher-test '{"cmd":"click","window":"Launcher","name":"btn_game"}'
//
// Exit codes: 0 the answer says "ok":true, 1 it does not, 2 no answer.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The launcher's rule: "\\.\pipe\name" as given, anything else made into a pipe name.
std::wstring PipeName(std::string name) {
  const std::string prefix = "\\\\.\\pipe\\";
  if (name.rfind(prefix, 0) != 0) {
    for (char& c : name)
      if (c == '\\' || c == '/' || c == ':') c = '_';
    name = prefix + name;
  }
  int n = MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, nullptr, 0);
  std::wstring w(n > 0 ? n - 1 : 0, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, w.data(), n);
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::printf(
        "usage: vlm-automate PIPE JSON\n\n"
        "Sends one request to a running launcher's automation channel (the pipe named by\n"
        "VLM_AUTOMATION_SOCKET when it started) and prints the answer.\n\n"
        "example:\n"
        "  vlm-automate launcher-test '{\"cmd\":\"click\",\"window\":\"Launcher\",\"name\":\"btn_game\"}'\n\n"
        "exit codes: 0 the answer says \"ok\":true, 1 it does not, 2 no answer, 64 usage\n");
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: vlm-automate PIPE JSON (vlm-automate --help)\n");
    return 64;
  }
  // No answer within 20 s counts as none, as on Linux (a launcher whose window hangs).
  CreateThread(nullptr, 0, [](void*) -> DWORD {
    Sleep(20000);
    ExitProcess(2);
  }, nullptr, 0, nullptr);
  std::wstring name = PipeName(argv[1]);
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (int tries = 0; tries < 50 && pipe == INVALID_HANDLE_VALUE; ++tries) {
    pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Another client holds the one instance: wait for it, as a person would.
    if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY) WaitNamedPipeW(name.c_str(), 200);
    else if (pipe == INVALID_HANDLE_VALUE) return 2;
  }
  if (pipe == INVALID_HANDLE_VALUE) return 2;
  std::string line = std::string(argv[2]) + "\n";
  DWORD put = 0;
  if (!WriteFile(pipe, line.data(), static_cast<DWORD>(line.size()), &put, nullptr)) return 2;
  std::string answer;
  char buf[4096];
  while (answer.empty() || answer.back() != '\n') {
    DWORD got = 0;
    if (!ReadFile(pipe, buf, sizeof buf, &got, nullptr) || got == 0) break;
    answer.append(buf, got);
  }
  CloseHandle(pipe);
  if (answer.empty()) return 2;
  std::fputs(answer.c_str(), stdout);
  return answer.find("\"ok\":true") != std::string::npos ? 0 : 1;
}
