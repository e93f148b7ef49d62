// vlm-automate: one request to a running launcher's automation channel, the answer on
// standard output. Scripts use it to drive the window as a player would.
//
//   vlm-automate SOCKET '{"cmd":"click","window":"Launcher","name":"btn_game"}'
//
// Exit codes: 0 the answer says "ok":true, 1 it does not, 2 no answer.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::printf(
        "usage: vlm-automate SOCKET JSON\n\n"
        "Sends one request to a running launcher's automation channel (the socket named\n"
        "by VLM_AUTOMATION_SOCKET when it started) and prints the answer.\n\n"
        "example:\n"
        "  vlm-automate /tmp/launcher.sock '{\"cmd\":\"click\",\"window\":\"Launcher\",\"name\":\"btn_game\"}'\n\n"
        "exit codes: 0 the answer says \"ok\":true, 1 it does not, 2 no answer, 64 usage\n");
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: vlm-automate SOCKET JSON (vlm-automate --help)\n");
    return 64;
  }
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(argv[1]) >= sizeof(addr.sun_path)) return 2;
  std::strcpy(addr.sun_path, argv[1]);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return 2;
  timeval tv{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  std::string line = std::string(argv[2]) + "\n";
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 2;
  std::string answer;
  char buf[4096];
  while (answer.empty() || answer.back() != '\n') {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (answer.empty()) return 2;
  std::fputs(answer.c_str(), stdout);
  return answer.find("\"ok\":true") != std::string::npos ? 0 : 1;
}
