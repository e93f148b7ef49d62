#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vlm::download {

// Hashes finished files on a thread of its own, so that checking a file of hundreds of
// megabytes never stalls the worker's transfers. Results are picked up by the worker
// without waiting.
class FileVerifier {
 public:
  struct Result {
    uint64_t job = 0;
    bool matched = false;
    std::string actual;  // the MD5 found; empty when the file could not be read
  };

  FileVerifier() = default;
  ~FileVerifier() { Stop(); }
  FileVerifier(const FileVerifier&) = delete;
  FileVerifier& operator=(const FileVerifier&) = delete;

  void Start();
  // Abandons queued and running jobs and joins the thread.
  void Stop();
  uint64_t Submit(const std::string& path, const std::string& md5);
  // Results that are ready, oldest first; never waits for a running job.
  std::vector<Result> TakeResults();
  // Drops every queued job and aborts the running one; none of them reports.
  void CancelAll();

 private:
  struct Job {
    uint64_t id;
    uint64_t generation;
    std::string path;
    std::string md5;
  };
  void Run();
  // MD5 of `path` as lower-case hex; empty when unreadable or cancelled.
  std::string HashFile(const std::string& path, uint64_t generation);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::vector<Result> results_;
  std::thread thread_;
  bool stop_ = false;
  uint64_t nextJob_ = 1;
  std::atomic<uint64_t> generation_{0};
};

}  // namespace vlm::download
