/*
 * Runs a real nginx as a child process for tests. Start makes the test CA once, picks free
 * loopback ports and writes nginx.conf into the fixture folder through WriteConfig. It then forks
 * and execs nginx in the foreground and waits until both ports accept connections, trying new
 * ports up to five times. When a connection rate is set, the server listens on backend ports and a
 * stream proxy holds the public ones. pid_ is the shared state that Running, Stop and the
 * destructor use to reap or kill the child, and they reset it to -1; ActiveConnections,
 * WaitUntilIdle and Requests read the status location and the access log.
 */
#include "testkit/nginx_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace vlm::testkit {
namespace {

// Loaded only when a connection rate calls for the stream proxy.
constexpr const char* kStreamModule = "/usr/lib/nginx/modules/ngx_stream_module.so";

// Reads the whole file and keeps its last max bytes: a 5000-byte log with max 2000 gives bytes
// 3000 to 4999. A file that cannot be opened gives an empty string, so a failure message still
// forms.
std::string Tail(const std::string& path, size_t max) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  return s.size() > max ? s.substr(s.size() - max) : s;
}

// Polls every 10 ms without blocking. It returns true once the child is reaped or waitpid fails,
// for example when the child was already reaped, and false when the timeout passes first.
bool WaitForExit(pid_t pid, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || r < 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

NginxServer::NginxServer(Options options) : options_(std::move(options)) {}

NginxServer::NginxServer(const std::string& root, const std::string& limitRate) {
  options_.root = root;
  options_.limitRate = limitRate;
}

NginxServer::~NginxServer() { Stop(); }

std::string NginxServer::HttpUrl() const {
  return "http://127.0.0.1:" + std::to_string(httpPort_) + "/";
}

std::string NginxServer::HttpsUrl() const {
  return "https://127.0.0.1:" + std::to_string(httpsPort_) + "/";
}

// Rebuilt on every start attempt, because the ports change between attempts. Every path points
// into the fixture folder. The result is the stream state after all writes, so a failure in any
// part shows.
bool NginxServer::WriteConfig() {
  const std::string d = dir_.path();
  std::filesystem::create_directories(d + "/temp");
  std::ofstream conf(d + "/nginx.conf", std::ios::trunc);
  // Root may only be named when we are root; it keeps the workers able to read a
  // private temp folder.
  if (geteuid() == 0) conf << "user root;\n";
  const bool proxied = !options_.connectionRate.empty();
  if (proxied) conf << "load_module " << kStreamModule << ";\n";
  // The log format's field order is what Requests reads back. With a proxy, the server block
  // listens on the backend ports and the stream block owns the public ports.
  conf << "worker_processes " << options_.workers << ";\n"
       << "pid " << d << "/nginx.pid;\n"
       << "error_log " << d << "/error.log warn;\n"
       << "events { worker_connections 1024; }\n"
       << "http {\n"
       << "  log_format fixture '$request_method $status $http_range $body_bytes_sent "
          "$server_protocol $uri';\n"
       << "  access_log " << d << "/access.log fixture;\n"
       << "  client_body_temp_path " << d << "/temp/body;\n"
       << "  proxy_temp_path " << d << "/temp/proxy;\n"
       << "  fastcgi_temp_path " << d << "/temp/fastcgi;\n"
       << "  uwsgi_temp_path " << d << "/temp/uwsgi;\n"
       << "  scgi_temp_path " << d << "/temp/scgi;\n"
       << "  default_type application/octet-stream;\n"
       << "  sendfile on;\n"
       << "  tcp_nopush on;\n"
       << "  keepalive_requests 100000;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << (proxied ? httpBackend_ : httpPort_) << ";\n"
       << "    listen 127.0.0.1:" << (proxied ? httpsBackend_ : httpsPort_) << " ssl http2;\n"
       << "    server_name localhost;\n"
       << "    ssl_certificate " << ca_.certFile << ";\n"
       << "    ssl_certificate_key " << ca_.keyFile << ";\n"
       << "    root " << options_.root << ";\n"
       << "    location / {\n";
  // Set only inside "location /", so the status location below is never throttled.
  if (!options_.limitRate.empty()) conf << "      limit_rate " << options_.limitRate << ";\n";
  conf << "    }\n";
  // Lets a test wait until every connection has ended and so has been logged.
  conf << "    location = /.fixture-status { stub_status; access_log off; }\n";
  std::string extra = options_.extraConfig;
  // Replaces every occurrence with the public port, not the backend. For example, "{https}" with
  // httpsPort_ 40123 becomes "40123".
  for (auto [key, port] : {std::pair<std::string, int>{"{http}", httpPort_}, {"{https}", httpsPort_}}) {
    for (size_t at; (at = extra.find(key)) != std::string::npos;)
      extra.replace(at, key.size(), std::to_string(port));
  }
  conf << extra << "\n  }\n}\n";
  if (proxied) {
    conf << "stream {\n";
    // One stream server per public port: it forwards to its backend, and proxy_download_rate caps
    // what each connection sends to the client.
    for (auto [front, back] : {std::pair{httpPort_, httpBackend_}, {httpsPort_, httpsBackend_}}) {
      conf << "  server {\n"
           << "    listen 127.0.0.1:" << front << ";\n"
           << "    proxy_pass 127.0.0.1:" << back << ";\n"
           << "    proxy_download_rate " << options_.connectionRate << ";\n"
           << "  }\n";
    }
    conf << "}\n";
  }
  return static_cast<bool>(conf);
}

// Returns true at once while a child is recorded. The CA is made only when caFile is empty, so a
// restart reuses it.
bool NginxServer::Start(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (pid_ > 0) return true;
  if (ca_.caFile.empty() && !ca_.Create(dir_.path())) return fail("could not make the test CA");

  // A free port can be taken by someone else before nginx binds it; try again then.
  for (int attempt = 0; attempt < 5; ++attempt) {
    httpPort_ = FreePort();
    httpsPort_ = FreePort();
    // A skipped attempt still counts toward the five.
    if (httpPort_ < 0 || httpsPort_ < 0 || httpPort_ == httpsPort_) continue;
    if (!options_.connectionRate.empty()) {
      httpBackend_ = FreePort();
      httpsBackend_ = FreePort();
      if (httpBackend_ < 0 || httpsBackend_ < 0 || httpBackend_ == httpsBackend_) continue;
    }
    // A failed config write ends Start without trying other ports.
    if (!WriteConfig()) return fail("could not write the nginx config");

    const std::string d = dir_.path();
    pid_t pid = fork();
    if (pid < 0) return fail("fork failed");
    if (pid == 0) {
      // nginx must not outlive a test process that was killed.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // A blocked-signal mask survives exec. A caller that blocks SIGTERM, as vlm-cdn does, would
      // otherwise hand that mask to nginx, and Stop's SIGTERM would stay pending.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      // nginx's stdout and stderr go here, and the failure message appends this file.
      int out = open((d + "/stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      // "daemon off;" keeps nginx in the foreground, so the pid the parent holds is nginx itself
      // and waitpid sees it exit. -p roots relative paths in the fixture folder. If exec fails,
      // _exit(127) makes the child end at once.
      execl(options_.binary.c_str(), options_.binary.c_str(), "-p", (d + "/").c_str(), "-c",
            (d + "/nginx.conf").c_str(), "-e", (d + "/error.log").c_str(), "-g", "daemon off;",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    pid_ = pid;
    // Each pass first checks whether nginx has exited, then gives each port up to 50 ms. Only both
    // answering counts as started.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool exited = false;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited = true;
        break;
      }
      if (WaitForPort(httpPort_, 50) && WaitForPort(httpsPort_, 50)) return true;
    }
    // An exited child is already reaped; a live one is killed and reaped before the next attempt.
    if (!exited) {
      kill(pid_, SIGKILL);
      WaitForExit(pid_, 2000);
    }
    pid_ = -1;
  }
  return fail("nginx did not start: " + Tail(dir_.Path("error.log"), 2000) +
              Tail(dir_.Path("stderr.log"), 2000));
}

// waitpid returns 0 only while the child lives. Any other result clears pid_, so a later Stop does
// nothing.
bool NginxServer::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == 0) return true;
  pid_ = -1;
  return false;
}

// Sends SIGTERM, waits up to 5 s, then SIGKILL with 2 s more. pid_ is cleared even if that last
// wait times out.
void NginxServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (!WaitForExit(pid_, 5000)) {
    kill(pid_, SIGKILL);
    WaitForExit(pid_, 2000);
  }
  pid_ = -1;
}

// Asks over HTTP/1.0, so nginx closes the connection after answering and the recv loop ends at end
// of stream. A failed connect or send leaves the answer empty, which gives -1.
int NginxServer::ActiveConnections() const {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(httpPort_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string ask = "GET /.fixture-status HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process.
    if (send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size())) {
      char buf[1024];
      for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  const std::string key = "Active connections:";
  size_t at = answer.find(key);
  if (at == std::string::npos) return -1;
  // The asking connection itself is one of them.
  return std::atoi(answer.c_str() + at + key.size()) - 1;
}

// The do-while checks at least once even with a zero timeout. A result of -1 counts as not idle.
bool NginxServer::WaitUntilIdle(std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    if (ActiveConnections() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// Read fresh on each call, so a request appears only after nginx has logged it. A missing log
// gives no lines.
std::vector<std::string> NginxServer::AccessLog() const {
  std::vector<std::string> lines;
  std::ifstream in(dir_.Path("access.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<NginxServer::LogEntry> NginxServer::Requests() const {
  std::vector<LogEntry> out;
  for (const auto& line : AccessLog()) {
    std::istringstream in(line);
    LogEntry e;
    // The decoded path may hold blanks, so it comes last and takes the rest of the line.
    in >> e.method >> e.status >> e.range >> e.bytesSent >> e.protocol;
    // Drops the single space between the protocol and the URI. For example, "GET 206 bytes=0-9 10
    // HTTP/2.0 /a b.bin" yields the URI "/a b.bin".
    in.get();
    std::getline(in, e.uri);
    out.push_back(e);
  }
  return out;
}

}  // namespace vlm::testkit
