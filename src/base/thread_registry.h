#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "base/message_loop.h"

namespace vlm::base {

// The two threads of the launcher are known by these identifiers.
enum ThreadId : int { kUiThread = 0, kWorkerThread = 1 };

// Process-wide table of task runners by identifier. Posting to an identifier with
// no runner registered drops the task (the thread has gone away).
namespace ThreadRegistry {

void Register(int id, TaskRunner* runner);
void Unregister(int id);
bool IsRegistered(int id);

bool PostTask(int id, Task task);
bool PostDelayedTask(int id, Task task, Duration delay);
// Runs `task` every `period`, `count` times in all (-1: until the thread ends).
bool PostRepeatingTask(int id, Task task, Duration period, int count);

}  // namespace ThreadRegistry

// A thread with a MessageLoop of its own. Start() returns only after Init() has
// returned on the new thread; Stop() quits the loop, waits, and Cleanup() has
// then run on the thread. A subclass that overrides Init or Cleanup calls Stop() in its
// own destructor: by the time the base destructor runs, the override is gone.
class FrameworkThread {
 public:
  explicit FrameworkThread(std::string name);
  virtual ~FrameworkThread();

  void Start();
  void Stop();
  MessageLoop& loop() { return loop_; }
  const std::string& name() const { return name_; }

 protected:
  virtual void Init() {}
  virtual void Cleanup() {}

 private:
  std::string name_;
  MessageLoop loop_;
  std::thread thread_;
};

}  // namespace vlm::base
