#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/failure.h"

namespace vlm::core {

class LauncherContext;

// An update pipeline state. Every change of the current state goes through
// LauncherContext::ChangeState on the worker thread; results of requests are routed
// to the state whose TypeId() the request carried.
class State {
 public:
  enum Type : int {
    kPrepare = 1,
    kRequestRemote = 2,
    kCheckVersion = 3,
    kRequestPatch = 4,
    kDownloadFiles = 5,
    kApplyUpdate = 6,
    kEnterGame = 7,
    kException = 8,
    kPreDownload = 9,
  };
  enum Pass : int { kLauncherPass = 0, kGamePass = 1 };

  // Constructing any state clears the context's errorShown flag.
  explicit State(int pass = kGamePass);
  virtual ~State() = default;

  virtual int TypeId() const { return 0; }
  // The class name of a type number, for the transition trace; "State" when unknown.
  static const char* TypeName(int type);
  virtual void Enter(State* previous) = 0;
  virtual void Update() = 0;
  virtual void Exit(State* next) = 0;
  virtual void OnFileDone(int code, std::string path, std::string message) {}
  virtual void OnMemoryDone(int code, std::string url, const char* data, int size,
                            std::string message) {}
  virtual void OnProbeDone(int code, std::string url, bool found, std::string message) {}
  virtual void OnSpeedSample(double bytesPerSecond) {}
  // Milliseconds the worker may sleep before Update has anything to do again; 0 while
  // the state works (ticked every 2 ms), kNoDeadline when only a posted task or a
  // download callback can move it on.
  static constexpr uint32_t kNoDeadline = UINT32_MAX;
  virtual uint32_t IdleMs() const { return 0; }

  bool IsGamePass() const { return pass != kLauncherPass; }
  // The context whose machine runs this state, bound when ChangeState or ChangePreDownload
  // takes it; a state driven directly (tests) uses the process's context.
  LauncherContext& context() const;
  // A request that failed in transport: its code, "Request Failed:" and the transport's
  // text, and the URL as the detail, with why it failed; the state has failed.
  void RecordRequestFailure(int code, const std::string& url, const std::string& message,
                            const Failure& why) {
    status = -1;
    errorCode = code;
    errorMessage = CapDetail("Request Failed:" + message);
    errorDetail = CapDetail(url);
    failure = why;
  }

  int pass = kGamePass;
  int status = 0;
  int errorCode = 0;
  std::string errorMessage;
  std::string errorDetail;
  // Why it failed, for the text the player reads; kNone until a failure says.
  Failure failure;

 private:
  friend class LauncherContext;
  LauncherContext* context_ = nullptr;
};

// What the pipeline provides so the core can start passes and the pre-download without
// knowing the state classes. Registered once, before the worker starts.
class StateFactory {
 public:
  virtual ~StateFactory() = default;
  virtual std::unique_ptr<State> MakePrepare(int pass) = 0;
  virtual std::unique_ptr<State> MakePreDownload() = 0;
};

// Told every transition of the current state and of the pre-download, on the worker
// thread, before the incoming state is entered. `line` reads "from -> to".
class StateObserver {
 public:
  virtual ~StateObserver() = default;
  virtual void OnTransition(const std::string& line) = 0;
};

}  // namespace vlm::core
