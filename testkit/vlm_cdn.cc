// vlm-cdn: serves a folder with a real nginx on 127.0.0.1 until SIGTERM or SIGINT.
// Prints the base URLs and the CA file on standard output, one "key=value" a line,
// then "ready" - scripts read up to that line.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "testkit/nginx_server.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: vlm-cdn --root FOLDER [--limit-rate RATE] [--connection-rate RATE]\n"
               "               [--workers N]\n"
               "  --limit-rate: nginx's limit_rate per request, for example 20m\n"
               "  --connection-rate: bytes per second of each TCP connection, as a\n"
               "                     network path limits it (a stream proxy in front)\n");
}

}  // namespace

int main(int argc, char** argv) {
  vlm::testkit::NginxServer::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--root") {
      options.root = value();
    } else if (arg == "--limit-rate") {
      options.limitRate = value();
    } else if (arg == "--connection-rate") {
      options.connectionRate = value();
    } else if (arg == "--workers") {
      options.workers = std::atoi(value().c_str());
    } else {
      Usage();
      return 2;
    }
  }
  if (options.root.empty() || options.workers < 1) {
    Usage();
    return 2;
  }
  if (options.root[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd))) options.root = std::string(cwd) + "/" + options.root;
  }

  // Block the stop signals before nginx starts, then wait for one of them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);

  vlm::testkit::NginxServer server(options);
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "vlm-cdn: %s\n", error.c_str());
    return 1;
  }
  std::printf("http=%s\nhttps=%s\nca=%s\nready\n", server.HttpUrl().c_str(),
              server.HttpsUrl().c_str(), server.caFile().c_str());
  std::fflush(stdout);

  // Wait for a stop signal, but leave (loudly) if nginx goes away on its own: a script
  // must not keep talking to a server that is no longer there.
  const timespec interval{0, 200 * 1000 * 1000};
  while (sigtimedwait(&stopSignals, nullptr, &interval) < 0) {
    if (!server.Running()) {
      std::fprintf(stderr, "vlm-cdn: nginx stopped unexpectedly\n");
      return 1;
    }
  }
  server.Stop();
  return 0;
}
