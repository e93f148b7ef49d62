/*
 * Checks files against expected MD5s on one background thread: Submit queues a job, Run hashes it
 * with the mutex released and appends a Result that TakeResults hands over. Follow lets the same
 * thread hash a growing file piece by piece (HashAheadStep); when that file's job comes up, Run
 * takes the partial digest out of the map and HashFile reads only the rest. Each job carries the
 * generation current at Submit. Stop and CancelAll raise the generation, so hashing in progress
 * gives up and its result is dropped.
 */
#include "download/file_verifier.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/platform.h"

namespace vlm::download {
namespace {

constexpr size_t kReadSize = size_t(1) << 20;
// Hashing ahead goes in pieces this large, so a check that is due waits at most one piece.
constexpr int64_t kAheadPiece = int64_t(4) << 20;

using FilePtr = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

FilePtr OpenAt(const std::string& path, int64_t offset) {
  FilePtr file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (file && offset > 0 && !platform::SeekFile(file.get(), offset)) file.reset();
  return file;
}

}  // namespace

struct FileVerifier::Digest {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  // ok starts false when the context cannot be made or initialised. Once false it stays false
  // through every Update, so one failed step makes Hex return an empty string.
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) == 1;

  void Update(const unsigned char* data, size_t size) {
    ok = ok && EVP_DigestUpdate(ctx.get(), data, size) == 1;
  }
  // Each digest byte becomes two lower-case digits, high half first: 0x3a gives "3a", so MD5's 16
  // bytes give the 32 characters compared with job.md5.
  std::string Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!ok || EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
      hex += kHex[digest[i] >> 4];
      hex += kHex[digest[i] & 15];
    }
    return hex;
  }
};

void FileVerifier::Start() {
  std::lock_guard lock(mutex_);
  // A second Start while the thread runs does nothing; stop_ is reset so the verifier can start
  // again after Stop.
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

void FileVerifier::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return;
    stop_ = true;
    jobs_.clear();
    results_.clear();
    ahead_.clear();
    ++generation_;
  }
  // The thread is woken and joined only after the mutex is released, because Run must take the
  // mutex again to see stop_; the raised generation makes a running HashFile return at its next
  // read.
  wake_.notify_all();
  thread_.join();
}

uint64_t FileVerifier::Submit(const std::string& path, const std::string& md5) {
  uint64_t id;
  {
    std::lock_guard lock(mutex_);
    id = nextJob_++;
    // The job keeps the generation of this moment, so a CancelAll after this Submit makes its
    // result vanish; ids start at 1 and only grow.
    jobs_.push_back(Job{id, generation_.load(), path, md5});
  }
  wake_.notify_one();
  return id;
}

std::vector<FileVerifier::Result> FileVerifier::TakeResults() {
  std::lock_guard lock(mutex_);
  std::vector<Result> out;
  out.swap(results_);
  return out;
}

void FileVerifier::CancelAll() {
  std::lock_guard lock(mutex_);
  jobs_.clear();
  results_.clear();
  ahead_.clear();
  // Nothing is joined here: a running job sees the new generation at its next read, and whatever
  // Run or HashAheadStep finish afterwards is discarded.
  ++generation_;
}

void FileVerifier::Follow(const std::string& path, int64_t writtenEnd) {
  {
    std::lock_guard lock(mutex_);
    Ahead& ahead = ahead_[path];
    if (!ahead.digest) ahead.digest = std::make_shared<Digest>();
    // A first call creates the entry even when writtenEnd is 0. The written mark only moves
    // forward, and the thread is woken only when it grew.
    if (writtenEnd <= ahead.written) return;
    ahead.written = writtenEnd;
  }
  wake_.notify_one();
}

void FileVerifier::Forget(const std::string& path) {
  std::lock_guard lock(mutex_);
  ahead_.erase(path);
}

int64_t FileVerifier::HashedAhead(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = ahead_.find(path);
  return it == ahead_.end() ? -1 : it->second.hashed;
}

void FileVerifier::Run() {
  std::unique_lock lock(mutex_);
  auto aheadWork = [this] {
    return std::any_of(ahead_.begin(), ahead_.end(),
                       [](const auto& entry) { return entry.second.written > entry.second.hashed; });
  };
  while (true) {
    wake_.wait(lock, [&] { return stop_ || !jobs_.empty() || aheadWork(); });
    if (stop_) return;
    if (jobs_.empty()) {
      HashAheadStep(lock);
      continue;
    }
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    Ahead ahead;
    // The followed entry leaves the map before the mutex is released, so Forget or CancelAll can
    // no longer reach the digest this job continues.
    auto followed = ahead_.find(job.path);
    if (followed != ahead_.end()) {
      ahead = std::move(followed->second);
      ahead_.erase(followed);
    }
    lock.unlock();
    if (ahead.digest && !ahead.digest->ok) ahead = Ahead{};
    int64_t read = 0;
    // With 96 MiB of a 100 MiB file hashed ahead, HashFile opens at offset 100663296 and reads the
    // last 4 MiB, so read is 4194304.
    std::string actual = HashFile(job.path, job.generation, ahead.digest ? &ahead : nullptr, read);
    if (actual != job.md5 && ahead.hashed > 0 && job.generation == generation_.load()) {
      // A mismatch is never taken from a hash partly made earlier: the whole file decides.
      int64_t again = 0;
      actual = HashFile(job.path, job.generation, nullptr, again);
      read += again;
    }
    lock.lock();
    // A result is kept only if no Stop or CancelAll came since Submit; matched needs a non-empty
    // digest, so an unreadable file never matches.
    if (job.generation == generation_.load())
      results_.push_back(Result{job.id, !actual.empty() && actual == job.md5, actual, read});
  }
}

bool FileVerifier::HashAheadStep(std::unique_lock<std::mutex>& lock) {
  // The first followed file in path order with unhashed bytes is chosen; its path, digest and
  // range are copied so the read can run with the mutex released.
  auto it = std::find_if(ahead_.begin(), ahead_.end(), [](const auto& entry) {
    return entry.second.written > entry.second.hashed;
  });
  if (it == ahead_.end()) return false;
  const std::string path = it->first;
  const std::shared_ptr<Digest> digest = it->second.digest;
  const int64_t from = it->second.hashed;
  // With hashed 0 and written 10 MiB, three calls hash pieces ending at 4, 8 and 10 MiB.
  const int64_t to = std::min(it->second.written, from + kAheadPiece);
  const uint64_t generation = generation_.load();
  lock.unlock();

  bool complete = false;
  if (FilePtr file = OpenAt(path, from)) {
    buffer_.resize(kReadSize);
    int64_t at = from;
    while (at < to) {
      const size_t want = size_t(std::min<int64_t>(to - at, int64_t(buffer_.size())));
      if (std::fread(buffer_.data(), 1, want, file.get()) != want) break;
      digest->Update(buffer_.data(), want);
      at += int64_t(want);
    }
    complete = at == to;
  }

  lock.lock();
  it = ahead_.find(path);
  // Forgotten or cancelled meanwhile: the piece belongs to bytes that no longer count.
  if (it == ahead_.end() || it->second.digest != digest || generation != generation_.load())
    return true;
  if (complete && digest->ok) {
    it->second.hashed = to;
  } else {
    ahead_.erase(it);  // the check at the end reads the whole file instead
  }
  return true;
}

std::string FileVerifier::HashFile(const std::string& path, uint64_t generation, Ahead* ahead,
                                   int64_t& read) {
  read = 0;
  // Without a followed entry a fresh digest starts at byte 0; with one, reading resumes where
  // hashing ahead stopped.
  std::shared_ptr<Digest> digest = ahead ? ahead->digest : std::make_shared<Digest>();
  FilePtr file = OpenAt(path, ahead ? ahead->hashed : 0);
  if (!file || !digest->ok) return {};
  buffer_.resize(kReadSize);
  size_t n;
  while ((n = std::fread(buffer_.data(), 1, buffer_.size(), file.get())) > 0) {
    if (generation != generation_.load()) return {};  // cancelled: stop reading at once
    digest->Update(buffer_.data(), n);
    read += int64_t(n);
  }
  // fread returns 0 both at the end of the file and on an error; ferror tells the two apart, and
  // an error gives an empty digest, not a partial one.
  if (std::ferror(file.get())) return {};
  return digest->Hex();
}

}  // namespace vlm::download
