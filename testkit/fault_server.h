#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testkit/loopback_server.h"

namespace vlm::testkit {

// A small HTTP/1.1 server on 127.0.0.1 that runs on threads of the test process and
// does on purpose what nginx will not: resets, errors, ignored ranges, wrong bytes.
// Files and fixed answers are held in memory; every request is logged.
class FaultServer : public LoopbackServer {
 public:
  enum class Fault {
    kNone,
    kResetMidRange,  // 206 headers for the whole range, half the bytes, then a TCP reset
    kServerError,    // 500
    kIgnoreRange,    // 200 with the whole file to a ranged request
    kCorrupt,        // the right status and length, but some bytes flipped
    kSlowDrip,       // the right answer, in small pieces with pauses
    kNotFound,       // 404 although the file exists
    kShortRange,     // a clean 206 for only the first half of the asked range
    kPartialToGet,   // 206 with the first byte only, to a request without Range
    kTrickle,        // the right headers, then the body one byte per trickle interval
    kGoSilent,       // the headers and half the bytes, then nothing, the connection held open
  };

  struct Request {
    std::string method;
    std::string target;       // as sent: path and query
    std::string path;         // without the leading "/" and the query
    std::string range;        // the Range header, empty when none
    std::string contentType;  // the Content-Type header
    std::string body;
    int status = 0;           // what was answered
    // Positions in one sequence of events of the whole server: when the request was
    // read, and when its answer was complete. Used to tell overlapping requests apart.
    long long arrived = 0;
    long long finished = 0;
  };

  FaultServer();
  ~FaultServer() override;

  std::string Url() const;  // "http://127.0.0.1:<port>/"

  // `path` without the leading "/". Ranged requests are answered with 206.
  void AddFile(const std::string& path, std::string content);
  // A fixed answer to any request of `path` (ranges ignored).
  void SetAnswer(const std::string& path, int status, std::string body);
  // Serves `path` from its file again.
  void ClearAnswer(const std::string& path);
  // Applies `fault` to the next `times` requests of `path` (-1: to all of them).
  void SetFault(const std::string& path, Fault fault, int times = -1);
  void SetDripRate(size_t bytesPerSecond) { dripRate_ = bytesPerSecond; }
  void SetTrickleInterval(int milliseconds) { trickleMs_ = milliseconds; }

  std::vector<Request> Requests() const;
  int CountRequests(const std::string& path) const;
  void ClearLog();

 private:
  struct Answer {
    int status = 200;
    std::string body;
  };
  struct FaultRule {
    Fault fault = Fault::kNone;
    int times = 0;
  };

  void Serve(int fd) override;
  // Returns false when the connection must end.
  bool Respond(int fd, Request& request);
  Fault TakeFault(const std::string& path);
  bool SendAll(int fd, const char* data, size_t size, bool drip);
  bool Trickle(int fd, const std::string& body);
  size_t LogRequest(const Request& request);
  void FinishRequest(size_t index, int status);

  std::atomic<size_t> dripRate_{256 * 1024};
  std::atomic<int> trickleMs_{10000};

  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, FaultRule> faults_;
  std::vector<Request> log_;
  long long sequence_ = 0;
};

}  // namespace vlm::testkit
