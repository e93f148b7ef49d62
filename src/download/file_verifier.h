#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vlm::download {

// Hashes finished files on a thread of its own, so that checking a file of hundreds of
// megabytes never stalls the worker's transfers. Results are picked up by the worker
// without waiting.
//
// While a file is still arriving, the thread may hash its written start ahead of time
// (Follow), so that the check when the last byte lands reads only what came after.
class FileVerifier {
 public:
  struct Result {
    uint64_t job = 0;
    bool matched = false;
    std::string actual;  // the MD5 found; empty when the file could not be read
    int64_t readAtEnd = 0;  // bytes the check read after Submit (the rest was hashed ahead)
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
  // Drops every queued job, every file followed and aborts the running one; none of them
  // reports.
  void CancelAll();

  // Bytes [0, writtenEnd) of `path` are on disk for good (flushed, and never written
  // again unless Forget is called first): the thread may hash them before Submit.
  void Follow(const std::string& path, int64_t writtenEnd);
  // `path` is about to be written again from anywhere: what was hashed ahead is dropped.
  void Forget(const std::string& path);
  // How far `path` has been hashed ahead; -1 when it is not followed.
  int64_t HashedAhead(const std::string& path);

 private:
  struct Job {
    uint64_t id;
    uint64_t generation;
    std::string path;
    std::string md5;
  };
  struct Digest;  // an MD5 computation in progress
  // A followed file: only the verifier thread touches `digest`; the rest under mutex_.
  struct Ahead {
    std::shared_ptr<Digest> digest;
    int64_t hashed = 0;
    int64_t written = 0;
  };
  void Run();
  // Hashes the next piece of a followed file; false when none has anything to hash.
  bool HashAheadStep(std::unique_lock<std::mutex>& lock);
  // MD5 of `path` as lower-case hex, continuing `ahead` (from `ahead.hashed`) when given;
  // empty when unreadable or cancelled. `read` receives the bytes read.
  std::string HashFile(const std::string& path, uint64_t generation, Ahead* ahead,
                       int64_t& read);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::vector<Result> results_;
  std::map<std::string, Ahead> ahead_;
  std::thread thread_;
  bool stop_ = false;
  uint64_t nextJob_ = 1;
  std::atomic<uint64_t> generation_{0};
  std::vector<unsigned char> buffer_;  // the verifier thread's own
};

}  // namespace vlm::download
