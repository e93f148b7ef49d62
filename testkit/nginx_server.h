#pragma once

#include <sys/types.h>

#include <memory>
#include <chrono>
#include <string>
#include <vector>

#include "testkit/fixture_dir.h"
#include "testkit/test_ca.h"

namespace vlm::testkit {

// A real nginx serving one folder on 127.0.0.1: plain HTTP/1.1 on one free port and
// HTTPS with HTTP/2 on another, with a certificate from a CA made for this server.
// Everything nginx writes (config, pid, logs, temp folders) lives in a private folder.
class NginxServer {
 public:
  struct Options {
    std::string root;        // the folder served at "/"
    std::string limitRate;   // nginx "limit_rate" per request ("20m"); empty: none
    // Bytes per second of each TCP connection to either port ("20m"), as a network path
    // limits it: a stream proxy in front of the server. Empty: none.
    std::string connectionRate;
    int workers = 1;
    // Extra directives inside the server block; "{http}" and "{https}" stand for the ports.
    std::string extraConfig;
    std::string binary = "/usr/sbin/nginx";
  };

  explicit NginxServer(Options options);
  explicit NginxServer(const std::string& root, const std::string& limitRate = "");
  ~NginxServer();  // stops nginx
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // Starts nginx and waits until both ports answer. On failure `error` says why
  // (with the tail of nginx's error log).
  bool Start(std::string* error = nullptr);
  void Stop();
  // False once nginx has gone (stopped, or killed from outside).
  bool Running();

  int httpPort() const { return httpPort_; }
  int httpsPort() const { return httpsPort_; }
  // Base URLs, each ending with "/".
  std::string HttpUrl() const;
  std::string HttpsUrl() const;
  // The CA that signed the server certificate (PEM).
  const std::string& caFile() const { return ca_.caFile; }

  // Connections open now, not counting the one that asks; -1 when it cannot be read.
  int ActiveConnections() const;
  // Waits until no connection is open: a request is logged only when it ends, and one
  // whose client was killed ends when nginx next writes to it.
  bool WaitUntilIdle(std::chrono::milliseconds timeout) const;

  // One line per request: method, URI, status, Range header ("-" when none), body bytes
  // sent, protocol; separated by single spaces.
  std::vector<std::string> AccessLog() const;
  struct LogEntry {
    std::string method, uri, range, protocol;
    int status = 0;
    long long bytesSent = 0;
  };
  std::vector<LogEntry> Requests() const;

 private:
  bool WriteConfig();

  Options options_;
  FixtureDir dir_{"vlm-nginx"};
  TestCa ca_;
  int httpPort_ = -1;
  int httpsPort_ = -1;
  // Where the server itself listens when a stream proxy holds the public ports.
  int httpBackend_ = -1;
  int httpsBackend_ = -1;
  pid_t pid_ = -1;
};

}  // namespace vlm::testkit
