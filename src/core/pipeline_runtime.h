#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace vlm::core {

// What a pass learns for the rest of the run: the gate's options and the patch format.
// Owned by the worker thread, which the pipeline states run on. The UI thread touches
// only `patchAbortRequested` (an atomic) and the activity address (a copy under a lock).
struct PipelineRuntime {
  // From the gate's "Others".
  int32_t patchOption = 2;
  bool useWebExtraParam = false;
  bool deleteLogTxt = false;
  bool preDlcCheck = false;
  bool forceUpdateLauncher = false;
  // ".kvdiff" instead of ".patch" for patch files; learnt by the game pass's probe and
  // used by every later planning and applying step of either pass.
  bool patchSuffixKvdiff = false;
  // Set when the launcher is asked to quit; the streaming applier stops on it.
  std::atomic<bool> patchAbortRequested{false};

  std::string ActivityAddr() const {
    std::lock_guard<std::mutex> hold(lock_);
    return activityAddr_;
  }
  void SetActivityAddr(const std::string& address) {
    std::lock_guard<std::mutex> hold(lock_);
    activityAddr_ = address;
  }

 private:
  mutable std::mutex lock_;
  std::string activityAddr_;
};

}  // namespace vlm::core
