#include "base/thread_registry.h"

#include <future>
#include <map>
#include <mutex>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace vlm::base {
namespace {

std::mutex g_mutex;
std::map<int, TaskRunner*>& Runners() {
  static std::map<int, TaskRunner*> runners;
  return runners;
}

// Holds the registry lock while it hands the task over, so a runner cannot be
// unregistered and destroyed in between; runners never call back into the registry
// under their own lock, so this cannot deadlock.
template <typename F>
bool WithRunner(int id, F&& f) {
  std::lock_guard lock(g_mutex);
  auto it = Runners().find(id);
  if (it == Runners().end()) return false;
  f(*it->second);
  return true;
}

void ScheduleRepeat(int id, std::shared_ptr<Task> task, Duration period, int remaining) {
  ThreadRegistry::PostDelayedTask(
      id,
      [id, task, period, remaining] {
        (*task)();
        int left = remaining < 0 ? -1 : remaining - 1;
        if (left != 0) ScheduleRepeat(id, task, period, left);
      },
      period);
}

}  // namespace

namespace ThreadRegistry {

void Register(int id, TaskRunner* runner) {
  std::lock_guard lock(g_mutex);
  Runners()[id] = runner;
}

void Unregister(int id) {
  std::lock_guard lock(g_mutex);
  Runners().erase(id);
}

bool IsRegistered(int id) {
  std::lock_guard lock(g_mutex);
  return Runners().count(id) != 0;
}

bool PostTask(int id, Task task) {
  return WithRunner(id, [&](TaskRunner& r) { r.PostTask(std::move(task)); });
}

bool PostDelayedTask(int id, Task task, Duration delay) {
  return WithRunner(id, [&](TaskRunner& r) { r.PostDelayedTask(std::move(task), delay); });
}

bool PostRepeatingTask(int id, Task task, Duration period, int count) {
  if (count == 0) return IsRegistered(id);
  if (!IsRegistered(id)) return false;
  ScheduleRepeat(id, std::make_shared<Task>(std::move(task)), period, count);
  return true;
}

}  // namespace ThreadRegistry

FrameworkThread::FrameworkThread(std::string name) : name_(std::move(name)) {}

FrameworkThread::~FrameworkThread() { Stop(); }

void FrameworkThread::Start() {
  if (thread_.joinable()) return;
  // The thread owns the promise: Start() may return (and its frame go away) while
  // set_value is still finishing on the new thread.
  std::promise<void> started;
  auto ready = started.get_future();
  thread_ = std::thread([this, started = std::move(started)]() mutable {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
#endif
    Init();
    started.set_value();
    loop_.Run();
    Cleanup();
  });
  ready.wait();
}

void FrameworkThread::Stop() {
  if (!thread_.joinable()) return;
  loop_.Quit();
  thread_.join();
}

}  // namespace vlm::base
