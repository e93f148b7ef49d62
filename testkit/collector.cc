/*
 * Implements the recording HTTP collector: each connection thread from LoopbackServer reads one
 * request head and its body, records it under the mutex, and then either answers 200 with "{}" or,
 * while stalls remain, holds the connection silent. Record and the readers share log_ and the
 * condition variable, so a test can wait for requests that arrive on other threads. Every answer
 * carries "Connection: close", so each connection carries exactly one request. The static helpers
 * split and decode query strings for checks in tests.
 */
#include "testkit/collector.h"
#include "testkit/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>

namespace vlm::testkit {
namespace {

std::string Lower(std::string s) {
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  // The trailing set includes '\r', which getline leaves at the end of CRLF header lines; when b
  // is found, e is found too.
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE; the
    // loop covers partial sends.
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Collector::Collector() = default;

Collector::~Collector() { Stop(); }

std::string Collector::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + path;
}

void Collector::Serve(int fd) {
  std::string data;
  char buffer[4096];
  // Reads until `want` returns true; false when the client went away or we stop.
  auto readUntil = [&](auto want) {
    while (!want()) {
      if (stopping()) return false;
      pollfd p{fd, POLLIN, 0};
      // A 100 ms poll keeps each wait short, so stopping() is checked several times a second.
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) return false;
      data.append(buffer, static_cast<size_t>(n));
    }
    return true;
  };

  // Everything up to the blank line is the head; bytes past it already belong to the body.
  if (!readUntil([&] { return data.find("\r\n\r\n") != std::string::npos; })) return;
  const size_t headerEnd = data.find("\r\n\r\n");
  std::istringstream head(data.substr(0, headerEnd));
  std::string line;
  std::getline(head, line);
  Request request;
  std::string target, version;
  std::istringstream(line) >> request.method >> target >> version;
  size_t question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string::npos) request.query = target.substr(question + 1);
  size_t contentLength = 0;
  bool expectContinue = false;
  while (std::getline(head, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = Lower(Trim(line.substr(0, colon)));
    std::string value = Trim(line.substr(colon + 1));
    // Without a Content-Length the body is taken as empty.
    if (name == "content-length") contentLength = std::stoul(value);
    if (name == "content-type") request.contentType = value;
    if (name == "expect" && Lower(value) == "100-continue") expectContinue = true;
  }
  // A client that sent "Expect: 100-continue" may hold its body back until this interim reply.
  if (expectContinue && !SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return;
  const size_t bodyStart = headerEnd + 4;
  // The body may already be in data with the head, or may need more reads.
  if (!readUntil([&] { return data.size() >= bodyStart + contentLength; })) return;
  request.body = data.substr(bodyStart, contentLength);
  Record(request);

  // The compare-exchange loop takes one stall only while the count is above zero, so connections
  // running at once each claim a distinct stall: after StallNext(2), three requests give two held
  // and one answered.
  int stall = stallCount_.load();
  while (stall > 0 && !stallCount_.compare_exchange_weak(stall, stall - 1)) {
  }
  if (stall > 0) {
    // Hold the request until the client gives up: it then closes the connection.
    data.clear();
    // want never holds, so readUntil returns only on client close or stop; only the first counts
    // as a hang-up.
    if (!readUntil([] { return false; }) && !stopping()) ++hangUps_;
    return;
  }
  SendAll(fd,
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
          "Connection: close\r\n\r\n{}");
}

void Collector::Record(Request request) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back(std::move(request));
  // Notifying under the lock wakes WaitForRequests, whose predicate rechecks the count.
  recorded_.notify_all();
}

std::vector<Collector::Request> Collector::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

bool Collector::WaitForRequests(size_t count, std::chrono::milliseconds patience) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return recorded_.wait_for(lock, patience, [&] { return log_.size() >= count; });
}

void Collector::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

std::string Collector::PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' needs two hex digits after it; otherwise, as in "%4" or "%zz", it is kept as written;
    // '+' is not turned into a space.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = HexValue(text[i + 1]);
      int lo = HexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> Collector::SplitQuery(const std::string& query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t start = 0;
  // "a=1&b" gives ("a","1") and ("b",""); an empty part, as in "a&&b", gives ("",""); a trailing
  // "&" adds nothing.
  while (start < query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    std::string part = query.substr(start, amp - start);
    size_t eq = part.find('=');
    if (eq == std::string::npos) {
      pairs.emplace_back(PercentDecode(part), "");
    } else {
      pairs.emplace_back(PercentDecode(part.substr(0, eq)), PercentDecode(part.substr(eq + 1)));
    }
    start = amp + 1;
  }
  return pairs;
}

}  // namespace vlm::testkit
