// vlm-bench-download: fetches the files of a manifest with DownloadManager on a worker
// thread that polls every 2 ms, like the launcher's MiscThread.
//
//   vlm-bench-download --base URL [--base URL ...] --manifest FILE --out FOLDER
//                      [--ca FILE] [--limit KBPS] [--max-active N] [--poll-budget MS]
//                      [--tls h2-shared|h2-per-transfer|http1.1] [--stop-after-ms MS]
//
// --stop-after-ms ends the run after MS and prints "bytes_after_ms MS BYTES", the bytes the
// engine took in by then: how a speed limit holds in its first seconds.
// The manifest holds one file a line: "<md5> <size> <relative path>". Exit code 0 when
// every file arrived and matched its MD5, 1 when one failed, 2 for bad arguments.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "base/thread_registry.h"
#include "core/launcher_context.h"
#include "download/download_manager.h"
#include "util/file_util.h"

namespace {

using vlm::download::DownloadManager;

struct Entry {
  std::string md5;
  int64_t size = 0;
  std::string path;
};

struct Options {
  std::vector<std::string> bases;
  std::string manifest;
  std::string out;
  std::string ca;
  int limitKb = 0;
  int maxActive = 5;
  int stopAfterMs = 0;
  DownloadManager::Tuning tuning;
};

std::mutex g_mutex;
std::condition_variable g_finished;
int g_pending = 0;
std::vector<std::string> g_failures;

void OnFileDone(int id, int code, const std::string& path, const std::string& message) {
  std::lock_guard lock(g_mutex);
  if (code != 0) g_failures.push_back(path + " " + std::to_string(code) + " " + message);
  if (--g_pending == 0) g_finished.notify_all();
}

void OnSpeed(int id, double bytesPerSecond) {
  DownloadManager::Instance().AddSpeedSample(bytesPerSecond);
}

bool ReadManifest(const std::string& file, std::vector<Entry>& entries) {
  std::ifstream in(file);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    Entry e;
    fields >> e.md5 >> e.size;
    std::getline(fields >> std::ws, e.path);
    if (e.md5.size() != 32 || e.path.empty()) return false;
    entries.push_back(e);
  }
  return true;
}

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--base") o.bases.push_back(value());
    else if (arg == "--manifest") o.manifest = value();
    else if (arg == "--out") o.out = value();
    else if (arg == "--ca") o.ca = value();
    else if (arg == "--limit") o.limitKb = std::atoi(value().c_str());
    else if (arg == "--max-active") o.maxActive = std::atoi(value().c_str());
    else if (arg == "--stop-after-ms") o.stopAfterMs = std::atoi(value().c_str());
    else if (arg == "--poll-budget") o.tuning.pollBudgetMs = std::atoi(value().c_str());
    else if (arg == "--tls") {
      const std::string mode = value();
      using Tls = DownloadManager::Tuning::Tls;
      if (mode == "h2-shared") o.tuning.tls = Tls::kHttp2Shared;
      else if (mode == "h2-per-transfer") o.tuning.tls = Tls::kHttp2PerTransfer;
      else if (mode == "http1.1") o.tuning.tls = Tls::kHttp11;
      else return false;
    }
    else return false;
  }
  return !o.bases.empty() && !o.manifest.empty() && !o.out.empty() && o.maxActive > 0;
}

class Worker : public vlm::base::FrameworkThread {
 public:
  Worker() : FrameworkThread("MiscThread") {}

 protected:
  void Init() override { DownloadManager::Instance().Init(); }
  void Cleanup() override { DownloadManager::Instance().Shutdown(); }
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseArgs(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: vlm-bench-download --base URL [--base URL...] --manifest FILE --out "
                 "FOLDER [--ca FILE] [--limit KBPS] [--max-active N] [--poll-budget MS]\n"
                 "       [--tls h2-shared|h2-per-transfer|http1.1] [--stop-after-ms MS]\n");
    return 2;
  }
  std::vector<Entry> entries;
  if (!ReadManifest(options.manifest, entries)) {
    std::fprintf(stderr, "vlm-bench-download: cannot read manifest %s\n", options.manifest.c_str());
    return 2;
  }

  // The engine keeps its trace log in the launcher's save folder; the output folder
  // stands in for the launcher folder.
  auto& context = vlm::core::LauncherContext::Instance();
  context.launcherDir = options.out;
  vlm::util::MakeDirs(context.SaveDir());
  context.baseConfig.caBundle = options.ca;
  // The benchmark's servers are on this machine and may speak plain http.
  context.baseConfig.allowLoopbackHttp = true;
  context.baseConfig.maxTransfers = options.maxActive;
  context.settings.downloadLimit = options.limitKb > 0;
  context.settings.downloadSpeed = options.limitKb;

  Worker worker;
  vlm::base::ThreadRegistry::Register(vlm::base::kWorkerThread, &worker.loop());
  worker.Start();

  int64_t total = 0;
  for (const auto& e : entries) total += e.size;
  g_pending = static_cast<int>(entries.size());
  const auto started = std::chrono::steady_clock::now();

  vlm::base::ThreadRegistry::PostTask(vlm::base::kWorkerThread, [&] {
    DownloadManager& manager = DownloadManager::Instance();
    manager.tuning = options.tuning;
    manager.SetCdnServers(options.bases);
    manager.UseCdnServers();
    manager.CancelAll(0);
    manager.ResetSpeedStats();
    for (const auto& e : entries) {
      manager.DownloadFile(e.path, vlm::util::JoinPath(options.out, e.path), e.md5, e.size,
                           &OnFileDone, &OnSpeed, 5);
    }
    manager.StartJob(total);
  });
  // When the job's last byte arrived (seen by the worker tick, so within ~2 ms): what
  // follows it is the checking of the files that were still open.
  std::atomic<int64_t> lastByteNs{0};
  std::atomic<int64_t> bytesIn{0};
  vlm::base::ThreadRegistry::PostRepeatingTask(
      vlm::base::kWorkerThread,
      [&, total] {
        DownloadManager& manager = DownloadManager::Instance();
        manager.Poll();
        bytesIn = manager.downloadedBytes;
        if (lastByteNs == 0 && manager.downloadedBytes >= total)
          lastByteNs = (std::chrono::steady_clock::now() - started).count();
      },
      std::chrono::milliseconds(2), -1);

  {
    std::unique_lock lock(g_mutex);
    if (options.stopAfterMs > 0) {
      g_finished.wait_until(lock, started + std::chrono::milliseconds(options.stopAfterMs),
                            [] { return g_pending <= 0; });
      std::printf("bytes_after_ms %d %lld\n", options.stopAfterMs, static_cast<long long>(bytesIn.load()));
      std::fflush(stdout);
      // The transfers still run; nothing of them is wanted.
      std::_Exit(0);
    }
    g_finished.wait(lock, [] { return g_pending <= 0; });
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  worker.Stop();
  const int64_t hashedAtEnd = DownloadManager::Instance().bytesHashedAtEnd;
  vlm::base::ThreadRegistry::Unregister(vlm::base::kWorkerThread);

  for (const auto& failure : g_failures) std::printf("FAIL %s\n", failure.c_str());
  // hashed_at_end: bytes the MD5 checks read after their file's last byte landed;
  // after_last_byte: seconds from the job's last byte to its last verified file.
  const double afterLastByte = lastByteNs == 0 ? 0.0 : seconds - lastByteNs.load() / 1e9;
  std::printf("files %zu bytes %lld seconds %.3f MiB/s %.1f hashed_at_end %lld "
              "after_last_byte %.3f\n",
              entries.size(), static_cast<long long>(total), seconds,
              total / 1048576.0 / seconds, static_cast<long long>(hashedAtEnd), afterLastByte);
  return g_failures.empty() ? 0 : 1;
}
