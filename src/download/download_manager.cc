// Request layer: server lists, blocking requests for small documents, the existence
// probe, report transport and the trace log.
#include "download/download_manager.h"

#include <curl/curl.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "core/address_policy.h"
#include "core/launcher_context.h"
#include "platform/platform.h"
#include "util/file_util.h"

namespace vlm::download {
namespace {

constexpr const char* kUserAgent = "libcurl-agent/1.0";
constexpr const char* kReportContentType = "Content-Type:application/json; charset=UTF-8";
// Small documents are held whole in memory; anything larger than this is not a document
// we asked for and ends the transfer instead of the process.
constexpr size_t kMaxDocumentSize = 64u << 20;
// The existence probe asks for one byte; a server that ignores the range is cut off here.
constexpr size_t kMaxProbeBody = 64u << 10;

// Shared by one transfer and MemoryWriteCallback: the buffer being filled, that transfer's byte
// ceiling, and whether the ceiling ended it; CheckRemoteFile lowers the ceiling to kMaxProbeBody.
struct MemorySink {
  std::string* buffer = nullptr;
  size_t limit = kMaxDocumentSize;
  bool cutOff = false;
};

// Only checks that the text parses as one JSON value with the library's default reader settings;
// the tree is discarded and `error` takes the reader's message.
bool LooksLikeJson(const std::string& text, std::string& error) {
  if (text.empty()) {
    error = "empty response";
    return false;
  }
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  try {
    return reader->parse(text.data(), text.data() + text.size(), &root, &error);
  } catch (const std::exception& e) {  // nesting deeper than the reader allows
    error = e.what();
    return false;
  }
}

}  // namespace

DownloadManager& DownloadManager::Instance() {
  static DownloadManager manager;
  return manager;
}

// ---- Lifecycle ---------------------------------------------------------------------------

void DownloadManager::Init() {
  workerThread_.Detach();
  VLM_CHECK_THREAD(workerThread_);
  static std::once_flag curlReady;
  std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  auto& context = core::LauncherContext::Instance();
  const core::BaseConfig& base = context.baseConfig;
  const core::ServiceDefaults& services = base.services;

  const std::string adjustPath = "/v1/adjust";
  attributionUrl = services.attributionUrl;
  // Ensures the URL ends in /v1/adjust: "x" and "x/" both become "x/v1/adjust", one already ending
  // so is kept, and an empty default becomes the bare "v1/adjust".
  if (attributionUrl.size() < adjustPath.size() ||
      attributionUrl.compare(attributionUrl.size() - adjustPath.size(), adjustPath.size(),
                             adjustPath) != 0) {
    attributionUrl = JoinUrl(attributionUrl, adjustPath.substr(1));
  }
  gateServers = base.gateUrls.empty() ? services.gateUrls : base.gateUrls;
  allowLoopbackHttp = base.allowLoopbackHttp;
  trackingUrl = base.trackUrl.empty() ? services.trackUrl + services.trackToken : base.trackUrl;
  caBundle.clear();
  if (!base.caBundle.empty()) {
    caBundle = platform::IsAbsolutePath(base.caBundle) ? base.caBundle : context.LauncherPath(base.caBundle);
  }

  // Made once and kept until Shutdown frees it; multiplexing lets transfers to one host share a
  // connection where HTTP/2 allows.
  if (!multiHandle) {
    multiHandle = curl_multi_init();
    curl_multi_setopt(multiHandle, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  }
  if (handlePool.empty()) RefillPool();
  verifier_.Start();

  // Run state starts over on each Init; WatchRequest and MemoryWriteCallback abort transfers once
  // isRunning is false, and retriesPerServer bounds the attempts per server in DownloadMemory and
  // CheckRemoteFile.
  isRunning = true;
  isPaused = false;
  retriesPerServer = 3;
  maxTransfers = base.maxTransfers;
  downloadMode = 0;
  const core::Settings settings = context.SettingsSnapshot();
  modeCaps_[0] = SpeedCapOf(settings, 0);
  modeCaps_[1] = SpeedCapOf(settings, 1);
  totalBytes = downloadedBytes = 0;
  reportResponse.clear();

  // Trace appends here; OpenBelow keeps the file under traceLogRoot, which is the launcher folder,
  // or the save folder when that is unknown.
  traceLogPath = util::JoinPath(context.SaveDir(), "dltrace.log");
  traceLogRoot = context.LauncherDir().empty() ? context.SaveDir() : context.LauncherDir();
  // Truncated as a fresh file of our own: a link planted at the name or at "save" is
  // replaced, never followed.
  if (std::FILE* log = platform::OpenBelow(traceLogRoot, traceLogPath, platform::BelowMode::kFresh))
    std::fclose(log);

  // The settings window changes limits on the UI thread; ApplySpeedLimit is safe there.
  context.onDownloadLimitChanged = [](int mode) { Instance().ApplySpeedLimit(mode); };
}

// Gives the core three hooks to start, stop and silence the engine through LauncherContext, each
// reaching the engine through Instance when called.
void InstallDownloadEngine() {
  auto& context = core::LauncherContext::Instance();
  context.startDownloadEngine = [] { DownloadManager::Instance().Init(); };
  context.stopDownloadEngine = [] { DownloadManager::Instance().Shutdown(); };
  context.stopAcceptingData = [] { DownloadManager::Instance().StopAcceptingData(); };
}

// isRunning is cleared first, so WatchRequest and MemoryWriteCallback end any transfer that still
// reaches them; queued reports are dropped unsent and the multi handle is freed after every easy
// handle.
void DownloadManager::Shutdown() {
  VLM_CHECK_THREAD(workerThread_);
  isRunning = false;
  isPaused = true;
  CancelAll(0);
  verifier_.Stop();
  reportQueue.clear();
  for (CURL* handle : inFlightRequests) curl_easy_cleanup(handle);
  inFlightRequests.clear();
  for (CURL* handle : handlePool) curl_easy_cleanup(handle);
  handlePool.clear();
  if (multiHandle) {
    curl_multi_cleanup(multiHandle);
    multiHandle = nullptr;
  }
  workerThread_.Detach();
}

// ---- Servers -----------------------------------------------------------------------------

std::string DownloadManager::JoinUrl(const std::string& base, const std::string& path) {
  // Joins with one "/" when the base lacks it: ("a","b") and ("a/","b") give "a/b", ("","b") gives
  // "b", and an empty path still adds it: ("p","") gives "p/".
  if (base.empty()) return path;
  if (base.back() == '/') return base + path;
  return base + "/" + path;
}

void DownloadManager::SetCdnServers(const std::vector<std::string>& list) {
  const auto& configured = core::LauncherContext::Instance().baseConfig.dlcUrls;
  cdnServers = configured.empty() ? list : configured;
}

// ---- Handles of blocking requests ------------------------------------------------------------

void DownloadManager::ApplyTls(CURL* handle) const {
  // Peers are always verified; a private CDN brings its own CA bundle.
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  // Level 2 has curl check that the certificate names the host; a configured bundle replaces
  // curl's default CA store.
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caBundle.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, caBundle.c_str());
  // Addresses come from servers; nothing but HTTP(S) may be reached through them.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
}

void LimitRedirects(CURL* handle, const std::string& url) {
  // What was asked over TLS is never answered in the clear: no redirect from https to http.
  const bool tls = url.size() >= 8 && curl_strnequal(url.c_str(), "https://", 8);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, tls ? "https" : "http,https");
}

// What one attempt has moved and when, for its stall and body limits.
struct DownloadManager::RequestClock {
  using Clock = std::chrono::steady_clock;
  RequestLimits limits;
  Clock::time_point lastMove = Clock::now();
  // Stays at the clock's zero point until the first body byte arrives; WatchRequest tests that
  // value to tell whether the body has begun.
  Clock::time_point bodyStart{};
  curl_off_t moved = 0;
  bool timedOut = false;
};

namespace {

// Ends an attempt when the engine stops (within a second, not at its limit), when
// nothing moved for the stall limit, or when the body has taken longer than allowed.
int WatchRequest(void* data, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  if (!DownloadManager::Instance().isRunning) return 1;
  auto& clock = *static_cast<DownloadManager::RequestClock*>(data);
  const auto now = DownloadManager::RequestClock::Clock::now();
  if (dlnow + ulnow != clock.moved) {
    clock.moved = dlnow + ulnow;
    clock.lastMove = now;
  }
  if (dlnow > 0 && clock.bodyStart == DownloadManager::RequestClock::Clock::time_point{})
    clock.bodyStart = now;
  using std::chrono::milliseconds;
  // With stallMs 8000, an attempt that moved no byte in either direction for 8.1 s is cut, however
  // long it ran before; bodyMs counts from the first body byte, so waiting for headers falls under
  // the stall limit alone.
  const bool stalled = now - clock.lastMove > milliseconds(clock.limits.stallMs);
  const bool overlong = clock.bodyStart != DownloadManager::RequestClock::Clock::time_point{} &&
                        now - clock.bodyStart > milliseconds(clock.limits.bodyMs);
  if (!stalled && !overlong) return 0;
  clock.timedOut = true;
  return 1;
}

}  // namespace

// Throws for a refused address or a failed curl_easy_init, which callers turn into a message; the
// handle is listed in inFlightRequests and must go back through ReleaseRequestHandle.
CURL* DownloadManager::NewRequestHandle(const std::string& url, const std::string& body,
                                        const RequestLimits& limits, RequestClock& clock) {
  // Whoever named the address, the transfer is the last place to hold the line.
  if (!core::IsAllowedAddress(url, allowLoopbackHttp))
    throw std::runtime_error(core::RefusedAddressText(url));
  CURL* handle = curl_easy_init();
  if (!handle) throw std::runtime_error("curl_easy_init failed");
  inFlightRequests.push_back(handle);
  clock = RequestClock{};
  clock.limits = limits;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  ApplyTls(handle);
  LimitRedirects(handle, url);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &WatchRequest);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &clock);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, 120L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, 20L);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  // curl reads the body from the caller's string without copying it, so `body` must outlive the
  // transfer; a non-empty body makes the request a POST.
  if (!body.empty()) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  // No overall timeout is set: past connecting, only WatchRequest's stall and body limits end a
  // slow attempt.
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, limits.connectMs);
  return handle;
}

void DownloadManager::ReleaseRequestHandle(CURL* handle) {
  for (auto it = inFlightRequests.begin(); it != inFlightRequests.end(); ++it) {
    if (*it == handle) {
      inFlightRequests.erase(it);
      curl_easy_cleanup(handle);
      return;
    }
  }
}

size_t DownloadManager::MemoryWriteCallback(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<MemorySink*>(user);
  // Returning fewer bytes than given makes curl end the transfer with CURLE_WRITE_ERROR; a stopped
  // engine ends downloads at their next chunk.
  if (!Instance().isRunning) return 0;
  size_t n = size * count;
  // Checked before appending, so the buffer never passes the limit: under the probe's 64 KiB, a
  // chunk that would bring it one byte over is refused whole.
  if (sink->buffer->size() + n > sink->limit) {
    sink->cutOff = true;
    return 0;
  }
  sink->buffer->append(data, n);  // std::string keeps the zero byte after the data
  return n;
}

size_t DownloadManager::ReportWriteCallback(char* data, size_t size, size_t count, void* user) {
  auto* response = static_cast<std::string*>(user);
  size_t n = size * count;
  if (response->size() + n > kMaxProbeBody) return 0;  // never read; keep it small
  response->append(data, n);
  return n;
}

// ---- Blocking requests ------------------------------------------------------------------------

core::FailureKind DownloadManager::FailureOfTransfer(int transportCode, long httpStatus) {
  // Examples: CURLE_OK with 404 gives kServerFile, with 503 or no status kNetwork, with 200 kNone;
  // certificate errors give kCertificate, and other transport errors kNetwork.
  switch (transportCode) {
    case CURLE_OK:
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ISSUER_ERROR:
      return core::FailureKind::kCertificate;
    case CURLE_REMOTE_FILE_NOT_FOUND:
      return core::FailureKind::kServerFile;
    case CURLE_HTTP_RETURNED_ERROR:
      // Reached only when curl itself judged the status an error; 5xx counts as network, other
      // codes as a file not there as asked.
      if (httpStatus >= 500) return core::FailureKind::kNetwork;
      return core::FailureKind::kServerFile;
    default:
      return core::FailureKind::kNetwork;
  }
  // An answer came: a server in trouble is as good as none, any other refusal says the
  // file is not there as asked.
  if (httpStatus == 0 || httpStatus >= 500) return core::FailureKind::kNetwork;
  if (httpStatus >= 300) return core::FailureKind::kServerFile;
  return core::FailureKind::kNone;
}

// Succeeds only on CURLE_OK with status 200, so 204 or 206 fail too; after a failure `buffer` may
// hold a partial body, and `timedOut` takes the clock's flag only when a transfer ran and failed.
bool DownloadManager::FetchDocument(const std::string& url, const std::string& body,
                                    const RequestLimits& limits, std::string& buffer,
                                    std::string& message, core::FailureKind* failure,
                                    bool* timedOut) {
  buffer.clear();
  message.clear();
  if (failure) *failure = core::FailureKind::kNone;
  if (timedOut) *timedOut = false;
  try {
    MemorySink sink{&buffer};
    RequestClock clock;
    CURL* handle = NewRequestHandle(url, body, limits, clock);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DownloadManager::MemoryWriteCallback);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    CURLcode result = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    ReleaseRequestHandle(handle);
    if (result == CURLE_OK && status == 200) return true;
    if (timedOut) *timedOut = clock.timedOut;
    // Priority: size cutoff, then WatchRequest's timeout, then curl's error text, then the bare
    // status such as "404".
    message = sink.cutOff        ? "response too large"
              : clock.timedOut   ? "timeout"
              : result != CURLE_OK ? curl_easy_strerror(result)
                                   : std::to_string(status);
    if (failure) {
      *failure = sink.cutOff ? core::FailureKind::kServerFile
                             : FailureOfTransfer(result, status);
      // A status curl found no fault with but that is not 200, such as 204, still counts as a
      // server file problem.
      if (*failure == core::FailureKind::kNone) *failure = core::FailureKind::kServerFile;
    }
  } catch (const std::exception& e) {
    message = e.what();
    if (failure) *failure = core::FailureKind::kNetwork;
  }
  return false;
}

// Walks the active servers in order and reports once through `cb`: code 0 for a 200, -2 when every
// attempt failed. It returns false only with no servers, after still telling a running `cb` with
// code -1.
bool DownloadManager::DownloadMemory(const std::string& path, const std::string& body,
                                     MemoryDoneCallback cb, int id) {
  VLM_CHECK_THREAD(workerThread_);
  // The callback gets the path joined with the body, never a server address; an empty body leaves
  // a trailing "/".
  const std::string reportedUrl = JoinUrl(path, body);
  if (activeServers.empty()) {
    SetResultFailure(core::FailureKind::kNetwork);
    if (isRunning && cb) cb(id, -1, reportedUrl, "", 0, "DownloadMemory URL is empty");
    return false;
  }
  // The list may be replaced by a callback; walk a copy.
  const std::vector<std::string> servers = activeServers;
  size_t server = 0;
  int attempt = 0;
  int code = 0;
  std::string message;
  std::string buffer;
  core::FailureKind failure = core::FailureKind::kNone;
  while (true) {
    code = 0;
    bool timedOut = false;
    if (FetchDocument(JoinUrl(servers[server], path), body, requestLimits, buffer, message,
                      &failure, &timedOut)) {
      // A 200 ends the walk; an answer that is not JSON is reported in `message`.
      std::string error;
      // A 200 that is not JSON still ends the walk with code 0; only `message` carries the parse
      // error.
      if (!LooksLikeJson(buffer, error)) message = error.empty() ? "not JSON" : error;
      break;
    }
    code = -2;
    // A timeout moves on at once: with two servers, three retries and a first attempt that times
    // out, server 0 is tried once and server 1 up to three times.
    if (++attempt >= retriesPerServer || timedOut) {
      attempt = 0;
      ++server;
    }
    // A stop leaves code -2 from the last failure, and the callback is then skipped because
    // isRunning is false.
    if (server >= servers.size() || !isRunning) break;
  }
  SetResultFailure(code < 0 ? failure : core::FailureKind::kNone);
  if (isRunning && cb) cb(id, code, reportedUrl, buffer.c_str(), buffer.size(), message);
  return true;
}

// One attempt at a whole URL, without the server list or retries; the callback gets code 0 or -2.
bool DownloadManager::DownloadUrlToMemory(const std::string& url, const std::string& body,
                                          MemoryDoneCallback cb, int id) {
  VLM_CHECK_THREAD(workerThread_);
  std::string message;
  std::string buffer;
  // One short attempt: the answer is a few bytes, and nothing waits for it long.
  const RequestLimits limits{std::min(requestLimits.connectMs, 5000L),
                             std::min(requestLimits.stallMs, 8000L),
                             std::min(requestLimits.bodyMs, 8000L)};
  core::FailureKind failure = core::FailureKind::kNone;
  const int code = FetchDocument(url, body, limits, buffer, message, &failure) ? 0 : -2;
  SetResultFailure(failure);
  if (isRunning && cb) cb(id, code, JoinUrl(url, body), buffer.c_str(), buffer.size(), message);
  return true;
}

// Probes `path` on the active servers, found being true for 200 or 206 and false for a 404; unlike
// DownloadMemory it returns false without calling `cb` when there are no servers.
bool DownloadManager::CheckRemoteFile(const std::string& path, const std::string& body,
                                      ProbeDoneCallback cb, int id) {
  VLM_CHECK_THREAD(workerThread_);
  if (activeServers.empty()) return false;
  const std::vector<std::string> servers = activeServers;
  size_t server = 0;
  int attempt = 0;
  int code = 0;
  bool found = false;
  std::string message;
  core::FailureKind failure = core::FailureKind::kNone;
  while (true) {
    code = 0;
    message.clear();
    bool done = false;
    try {
      std::string discard;
      MemorySink sink{&discard, kMaxProbeBody};
      RequestClock clock;
      CURL* handle = NewRequestHandle(JoinUrl(servers[server], path), body, requestLimits, clock);
      curl_easy_setopt(handle, CURLOPT_RANGE, "0-0");
      curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DownloadManager::MemoryWriteCallback);
      curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
      CURLcode result = curl_easy_perform(handle);
      long status = 0;
      curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
      ReleaseRequestHandle(handle);
      // A server that ignores the range is cut off after the first bytes; its status
      // still answers the question.
      if (sink.cutOff && result == CURLE_WRITE_ERROR) result = CURLE_OK;
      // A 404 is a definite answer: it ends the walk with code 0 without asking other servers.
      if (result == CURLE_REMOTE_FILE_NOT_FOUND || (result == CURLE_OK && status == 404)) {
        found = false;
        done = true;
      } else if (result == CURLE_OK && (status == 200 || status == 206)) {
        found = true;
        done = true;
      } else {
        // Any other outcome is retried; timeouts do not skip a server here, so each server gets
        // retriesPerServer attempts.
        code = -2;
        message = curl_easy_strerror(result);
        failure = FailureOfTransfer(result, status);
        if (failure == core::FailureKind::kNone) failure = core::FailureKind::kServerFile;
      }
    } catch (const std::exception& e) {
      code = -2;
      message = e.what();
      failure = core::FailureKind::kNetwork;
    }
    if (done) break;
    if (++attempt >= retriesPerServer) {
      attempt = 0;
      ++server;
    }
    // Running out of servers or stopping reports found false with code -2 and the last attempt's
    // message.
    if (server >= servers.size() || !isRunning) {
      found = false;
      break;
    }
  }
  SetResultFailure(code < 0 ? failure : core::FailureKind::kNone);
  if (isRunning && cb) cb(id, code, JoinUrl(path, body), found, message);
  return true;
}

// ---- Reports -------------------------------------------------------------------------------------

void DownloadManager::PostJson(const std::string& body, const std::string& url) {
  // Posts one report synchronously, the whole transfer capped at 6 s; a refused address is dropped
  // without a request.
  if (!core::IsAllowedAddress(url, allowLoopbackHttp)) return;  // lost, like any failed report
  CURL* handle = curl_easy_init();
  if (!handle) return;
  inFlightRequests.push_back(handle);
  curl_slist* headers = curl_slist_append(nullptr, kReportContentType);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_HEADER, 0L);
  std::string target = url;
  // Only an exact match with attributionUrl takes the GET path; there the body follows "?" as it
  // is, with no encoding added here.
  if (url != attributionUrl) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // Without CURLOPT_POSTFIELDSIZE curl measures the body with strlen, so it is sent as a C
    // string.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
  } else {
    // The attribution endpoint takes its event as a query string.
    target = url + "?" + body;
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(handle, CURLOPT_URL, target.c_str());
  ApplyTls(handle);
  LimitRedirects(handle, target);
  curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
  reportResponse.clear();
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DownloadManager::ReportWriteCallback);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reportResponse);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 6L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 6L);
  curl_easy_perform(handle);  // a report that fails is lost
  ReleaseRequestHandle(handle);
  curl_slist_free_all(headers);
}

// Immediate reports block until posted; the others wait in reportQueue under their URL until
// FlushQueuedReport sends them.
void DownloadManager::SendReport(const std::string& body, const std::string& url, bool immediate) {
  if (immediate) {
    PostJson(body, url);
    return;
  }
  reportQueue[url].push_back(body);
}

// Sends at most one report per call: the oldest body of the first URL, in the queue's iteration
// order, that has any. It is removed before posting, so a failed post is not tried again.
void DownloadManager::FlushQueuedReport() {
  for (auto& [url, bodies] : reportQueue) {
    if (bodies.empty()) continue;
    std::string body = std::move(bodies.front());
    bodies.pop_front();
    PostJson(body, url);
    return;
  }
}

bool DownloadManager::HasQueuedReports() const {
  for (const auto& [url, bodies] : reportQueue)
    if (!bodies.empty()) return true;
  return false;
}

// Opens and closes the file on each call, appending below traceLogRoot; before Init sets the path,
// or when opening fails, the text is dropped, and no line end is added.
void DownloadManager::Trace(const std::string& text) {
  if (traceLogPath.empty()) return;
  std::FILE* log = platform::OpenBelow(traceLogRoot, traceLogPath, platform::BelowMode::kAppend);
  if (!log) return;
  std::fwrite(text.data(), 1, text.size(), log);
  std::fclose(log);
}

}  // namespace vlm::download
