#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/task_runner.h"
#include "core/message_sink.h"
#include "download/download_manager.h"
#include "support/temp_dir.h"

namespace vlm::download::test {

// Stands in for the UI thread: posted work runs at once on the posting thread, so the
// messages the engine sends are recorded in order.
class InlineRunner : public base::TaskRunner {
 public:
  void PostTask(base::Task task) override { task(); }
  void PostDelayedTask(base::Task task, base::Duration) override { task(); }
  void Quit() override {}
};

struct UiMessage {
  uint32_t message;
  uint64_t wparam;
  int64_t lparam;
};

class RecordingWindow : public core::MessageSink {
 public:
  int64_t Send(uint32_t message, uint64_t wparam, int64_t lparam) override {
    std::lock_guard lock(mutex_);
    messages_.push_back({message, wparam, lparam});
    return 0;
  }
  std::vector<UiMessage> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  std::vector<UiMessage> Messages(uint32_t message);
  void Clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<UiMessage> messages_;
};

// What the callbacks of the engine delivered, in order.
struct FileResult {
  int id;
  int code;
  std::string path;
  std::string message;
  core::Failure failure = {};  // what the engine said of the cause during the call
};
struct MemoryResult {
  int id;
  int code;
  std::string url;
  std::string data;
  std::string message;
  core::Failure failure = {};
};
struct ProbeResult {
  int id;
  int code;
  std::string url;
  bool found;
  std::string message;
  core::Failure failure = {};
};

struct Results {
  std::vector<FileResult> files;
  std::vector<MemoryResult> memory;
  std::vector<ProbeResult> probes;
  std::vector<double> speeds;
  void Clear() { *this = Results{}; }
};
Results& results();

void RecordFile(int id, int code, const std::string& path, const std::string& message);
void RecordMemory(int id, int code, const std::string& url, const char* data, size_t size,
                  const std::string& message);
void RecordProbe(int id, int code, const std::string& url, bool found, const std::string& message);
// Routes speed readings into the engine, as the pipeline's routing function does.
void RecordSpeed(int id, double bytesPerSecond);

// A launcher folder in a temp dir, a recording main window, and an initialised engine;
// the test thread plays the worker.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Re-initialises the engine after the base configuration changed.
  void Reinit();

  DownloadManager& manager() { return DownloadManager::Instance(); }
  // Polls every 2 ms, like the worker tick, until `done` holds; false after `limit`
  // (a safety net against hangs, not a speed check).
  bool PollUntil(const std::function<bool()>& done,
                 std::chrono::seconds limit = std::chrono::seconds(120));
  // Polls until `count` file results arrived.
  bool PollUntilFiles(size_t count);
  std::string Local(const std::string& name) const { return dir_.Path("files/" + name); }

  vlm::test::TempDir dir_;
  InlineRunner ui_;
  RecordingWindow window_;
};

}  // namespace vlm::download::test
