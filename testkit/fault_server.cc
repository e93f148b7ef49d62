/*
 * Implements the fault-injecting HTTP/1.1 server: each connection thread reads requests in a
 * keep-alive loop, Serve parses them, and Respond logs each one, takes the fault configured for
 * its path, builds a status, body and headers from the fixed answers or the files, and then sends,
 * cuts or withholds the bytes as the fault says. Files, answers, fault rules, the request log and
 * the event sequence share one mutex. Each request is logged before its answer and marked finished
 * after it, so tests can count attempts and see which requests overlapped.
 */
#include "testkit/fault_server.h"
#include "testkit/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>

namespace vlm::testkit {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Codes not listed still get a reason phrase, so the status line stays well formed.
const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// "bytes=a-b" or "bytes=a-" against a body of `size` bytes; false when unusable.
bool ParseRange(const std::string& header, size_t size, size_t& first, size_t& last) {
  // rfind at position 0 is a starts-with test.
  if (header.rfind("bytes=", 0) != 0) return false;
  std::string bytes = header.substr(6);
  size_t dash = bytes.find('-');
  // A suffix range such as "bytes=-500" (dash at 0) is rejected, which turns it into a 416.
  if (dash == std::string::npos || dash == 0) return false;
  try {
    first = std::stoull(bytes.substr(0, dash));
    last = dash + 1 < bytes.size() ? std::stoull(bytes.substr(dash + 1)) : size - 1;
  } catch (...) {
    return false;
  }
  if (size == 0 || first >= size || last < first) return false;
  // An end past the file is clipped: on 100 bytes, "bytes=90-200" gives 90 to 99.
  last = std::min(last, size - 1);
  return true;
}

}  // namespace

FaultServer::FaultServer() = default;

FaultServer::~FaultServer() { Stop(); }

std::string FaultServer::Url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }

void FaultServer::AddFile(const std::string& path, std::string content) {
  std::lock_guard lock(mutex_);
  files_[path] = std::move(content);
}

void FaultServer::SetAnswer(const std::string& path, int status, std::string body) {
  std::lock_guard lock(mutex_);
  answers_[path] = Answer{status, std::move(body)};
}

void FaultServer::ClearAnswer(const std::string& path) {
  std::lock_guard lock(mutex_);
  answers_.erase(path);
}

void FaultServer::SetFault(const std::string& path, Fault fault, int times) {
  std::lock_guard lock(mutex_);
  faults_[path] = FaultRule{fault, times};
}

std::vector<FaultServer::Request> FaultServer::Requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

int FaultServer::CountRequests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(
      std::count_if(log_.begin(), log_.end(), [&](const Request& r) { return r.path == path; }));
}

void FaultServer::ClearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

FaultServer::Fault FaultServer::TakeFault(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = faults_.find(path);
  // A count of 0 means the rule is used up; -1 is never decremented, so the fault stays on. After
  // SetFault(p, kServerError, 2), the third request of p gets kNone.
  if (it == faults_.end() || it->second.times == 0) return Fault::kNone;
  if (it->second.times > 0) --it->second.times;
  return it->second.fault;
}

size_t FaultServer::LogRequest(const Request& request) {
  std::lock_guard lock(mutex_);
  log_.push_back(request);
  // arrived and finished share one counter, so times can be compared across requests: A arrived 1,
  // B arrived 2, A finished 3 means the two overlapped.
  log_.back().arrived = ++sequence_;
  return log_.size() - 1;
}

void FaultServer::FinishRequest(size_t index, int status) {
  std::lock_guard lock(mutex_);
  if (index >= log_.size()) return;  // the log was cleared meanwhile
  log_[index].status = status;
  log_[index].finished = ++sequence_;
}

bool FaultServer::SendAll(int fd, const char* data, size_t size, bool drip) {
  size_t sent = 0;
  while (sent < size) {
    if (stopping()) return false;
    size_t piece = size - sent;
    if (drip) {
      // Each piece is a fiftieth of the rate, sent every 20 ms: the default 262144 B/s gives
      // pieces of 5242 bytes; rates under 1024 count as 1024.
      size_t rate = std::max<size_t>(dripRate_.load(), 1024);
      piece = std::min(piece, rate / 50);  // fifty pieces a second
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ssize_t n = send(fd, data + sent, piece, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool FaultServer::Trickle(int fd, const std::string& body) {
  for (char byte : body) {
    // Short naps, so that stopping the server is not held up by a long interval.
    for (int waited = 0; waited < trickleMs_.load(); waited += 10) {
      if (stopping()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (send(fd, &byte, 1, MSG_NOSIGNAL) != 1) return false;
  }
  return true;
}

void FaultServer::Serve(int fd) {
  std::string buffer;
  char chunk[65536];
  bool open = true;
  while (open && !stopping()) {
    size_t headerEnd;
    // buffer can already hold the next request from the previous read, so it is searched before
    // reading more.
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
      if (n <= 0) {
        open = false;
        break;
      }
      buffer.append(chunk, static_cast<size_t>(n));
    }
    if (!open) break;

    Request request;
    std::istringstream head(buffer.substr(0, headerEnd));
    std::string line;
    std::getline(head, line);
    std::istringstream first(line);
    std::string version;
    first >> request.method >> request.target >> version;
    size_t contentLength = 0;
    bool closeAfter = false;
    while (std::getline(head, line)) {
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = Lower(Trim(line.substr(0, colon)));
      std::string value = Trim(line.substr(colon + 1));
      if (name == "range") request.range = value;
      if (name == "content-type") request.contentType = value;
      if (name == "content-length") contentLength = std::stoul(value);
      if (name == "connection" && Lower(value) == "close") closeAfter = true;
    }
    // Only this request's head and body are removed; further pipelined bytes stay for the next
    // pass.
    buffer.erase(0, headerEnd + 4);
    while (buffer.size() < contentLength) {
      ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
      if (n <= 0) {
        open = false;
        break;
      }
      buffer.append(chunk, static_cast<size_t>(n));
    }
    if (!open) break;
    request.body = buffer.substr(0, contentLength);
    buffer.erase(0, contentLength);
    // The leading "/" is dropped so paths match the keys given to AddFile and SetAnswer.
    request.path = request.target.substr(request.target.rfind('/', 0) == 0 ? 1 : 0);
    request.path = request.path.substr(0, request.path.find('?'));

    // The connection also ends after an answer to "Connection: close".
    open = Respond(fd, request) && !closeAfter;
  }
}

bool FaultServer::Respond(int fd, Request& request) {
  // Logging comes before the fault is taken, so CountRequests counts every attempt, faulted or
  // not.
  size_t index = LogRequest(request);
  Fault fault = TakeFault(request.path);

  int status = 200;
  std::string body;
  std::string extraHeaders;
  bool known = false;
  bool haveRange = false;
  size_t first = 0, last = 0;
  {
    std::lock_guard lock(mutex_);
    // A fixed answer takes precedence over a file of the same path and ignores Range.
    if (auto a = answers_.find(request.path); a != answers_.end()) {
      status = a->second.status;
      body = a->second.body;
      known = true;
    } else if (auto f = files_.find(request.path); f != files_.end()) {
      known = true;
      const std::string& content = f->second;
      haveRange = !request.range.empty() && ParseRange(request.range, content.size(), first, last);
      if (!request.range.empty() && !haveRange) {
        status = 416;
        extraHeaders = "Content-Range: bytes */" + std::to_string(content.size()) + "\r\n";
      } else if (haveRange && fault != Fault::kIgnoreRange) {
        // The end moves to the middle: "bytes=0-99" becomes 0 to 49, 50 bytes; a one-byte range is
        // left as is.
        if (fault == Fault::kShortRange && last > first) last = first + (last - first) / 2;
        status = 206;
        body = content.substr(first, last - first + 1);
        extraHeaders = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) +
                       "/" + std::to_string(content.size()) + "\r\n";
      } else if (!haveRange && fault == Fault::kPartialToGet && !content.empty()) {
        status = 206;
        body = content.substr(0, 1);
        extraHeaders = "Content-Range: bytes 0-0/" + std::to_string(content.size()) + "\r\n";
      } else {
        body = content;
      }
    }
  }
  if (!known) {
    status = 404;
    body = "not found";
  }
  // kNotFound and kServerError come after the body was chosen and override it, clearing
  // Content-Range.
  if (fault == Fault::kNotFound) {
    status = 404;
    body = "not found";
    extraHeaders.clear();
  }
  if (fault == Fault::kServerError) {
    status = 500;
    body = "server error";
    extraHeaders.clear();
  }
  // Bytes from a third of the body onward, one every 4099, are inverted; the length and status
  // stay right.
  if (fault == Fault::kCorrupt)
    for (size_t i = body.size() / 3; i < body.size(); i += 4099) body[i] = static_cast<char>(~body[i]);

  // Content-Length always gives the full body, so the cut-off faults leave the client short of the
  // announced length.
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n" +
                     "Content-Length: " + std::to_string(body.size()) + "\r\n" +
                     "Content-Type: application/octet-stream\r\n" + extraHeaders + "\r\n";
  bool ok = SendAll(fd, head.data(), head.size(), false);
  // HEAD gets the head alone, with the length the body would have.
  if (ok && request.method != "HEAD") {
    if (fault == Fault::kGoSilent) {
      SendAll(fd, body.data(), body.size() / 2, false);
      // Held open and quiet, as a server that hangs or a link that went dead looks,
      // until the client gives up or the server stops.
      pollfd p{fd, POLLIN, 0};
      char sink[512];
      while (!stopping()) {
        // Waits only for the client to close; Stop shuts the socket down, which also ends the
        // wait.
        if (::poll(&p, 1, 100) > 0 && ::recv(fd, sink, sizeof(sink), 0) <= 0) break;
      }
      FinishRequest(index, status);
      return false;
    }
    if (fault == Fault::kResetMidRange) {
      SendAll(fd, body.data(), body.size() / 2, false);
      // A zero linger turns the close into a reset, as a dropped connection looks.
      linger l{1, 0};
      // The reset itself happens when the base closes the socket after Serve returns on false.
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
      FinishRequest(index, status);
      return false;
    }
    ok = fault == Fault::kTrickle ? Trickle(fd, body)
                                  : SendAll(fd, body.data(), body.size(), fault == Fault::kSlowDrip);
  }
  FinishRequest(index, status);
  return ok;
}

}  // namespace vlm::testkit
