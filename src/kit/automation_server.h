#pragma once

#include <memory>
#include <string>

namespace vlm::kit {

// A local socket through which tests and tools drive the live windows: list windows and
// their controls, click by name, set texts, press keys, send window messages, save a
// window's picture. One JSON object per line each way. Off unless VLM_AUTOMATION_SOCKET
// names the socket path; the socket is readable and writable by its owner only.
class AutomationServer {
 public:
  static constexpr const char* kEnvironmentVariable = "VLM_AUTOMATION_SOCKET";

  // Starts listening at the path the environment names; nothing when it names none.
  static void StartFromEnvironment();
  static bool Start(const std::string& path);
  static void Stop();

  // Answers one request (a JSON object as text); exposed for tests.
  static std::string Handle(const std::string& request);
};

}  // namespace vlm::kit
