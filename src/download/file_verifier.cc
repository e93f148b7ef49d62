#include "download/file_verifier.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

namespace vlm::download {

void FileVerifier::Start() {
  std::lock_guard lock(mutex_);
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
    ++generation_;
  }
  wake_.notify_all();
  thread_.join();
}

uint64_t FileVerifier::Submit(const std::string& path, const std::string& md5) {
  uint64_t id;
  {
    std::lock_guard lock(mutex_);
    id = nextJob_++;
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
  ++generation_;
}

void FileVerifier::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (stop_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    std::string actual = HashFile(job.path, job.generation);
    lock.lock();
    if (job.generation == generation_.load())
      results_.push_back(Result{job.id, !actual.empty() && actual == job.md5, actual});
  }
}

std::string FileVerifier::HashFile(const std::string& path, uint64_t generation) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!file || !ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return {};
  std::vector<unsigned char> buffer(1 << 20);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
    if (generation != generation_.load()) return {};  // cancelled: stop reading at once
    if (EVP_DigestUpdate(ctx.get(), buffer.data(), n) != 1) return {};
  }
  if (std::ferror(file.get())) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &size) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace vlm::download
