#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testkit/loopback_server.h"

namespace vlm::testkit {

// A small HTTP/1.1 server on 127.0.0.1 that stands in for the report endpoints: it
// records every request and answers each with 200 and "{}". It can also hold the next
// requests without ever answering, to show what a hanging endpoint costs the sender.
class Collector : public LoopbackServer {
 public:
  struct Request {
    std::string method;
    std::string path;   // as sent, without the query
    std::string query;  // as sent, after "?"; empty when none
    std::string contentType;
    std::string body;
  };

  Collector();
  ~Collector() override;

  // "http://127.0.0.1:<port>" followed by `path` (which starts with "/").
  std::string Url(const std::string& path) const;

  // The next `count` requests are recorded and then left unanswered until the client
  // gives up or the collector stops.
  void StallNext(int count) { stallCount_ = count; }
  // Connections the client closed while a request of theirs was left unanswered.
  int HangUps() const { return hangUps_; }

  std::vector<Request> Requests() const;
  // Waits until at least `count` requests have been recorded or `patience` has passed.
  bool WaitForRequests(size_t count, std::chrono::milliseconds patience) const;
  void Clear();

  // A query string split at "&" and "=", each part percent-decoded, in the order sent.
  static std::vector<std::pair<std::string, std::string>> SplitQuery(const std::string& query);
  static std::string PercentDecode(const std::string& text);

 private:
  void Serve(int fd) override;
  void Record(Request request);

  std::atomic<int> stallCount_{0};
  std::atomic<int> hangUps_{0};

  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::vector<Request> log_;
};

}  // namespace vlm::testkit
