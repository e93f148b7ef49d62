/*
 * Checks that a ThreadChecker binds to the first thread that checks it and refuses other threads
 * until Detach. Also checks that ThreadCheckFailed aborts with the file, line and owner name.
 */
#include "base/thread_checker.h"

#include <gtest/gtest.h>

#include <thread>

namespace vlm::base {
namespace {

// Joins before returning, so valid is read only after the other thread has written it.
bool OnOtherThread(const ThreadChecker& checker) {
  bool valid = false;
  std::thread([&] { valid = checker.CalledOnValidThread(); }).join();
  return valid;
}

TEST(ThreadCheckerTest, TheFirstCallerOwnsItUntilDetached) {
  ThreadChecker checker;
  EXPECT_TRUE(checker.CalledOnValidThread());
  EXPECT_TRUE(checker.CalledOnValidThread());
  EXPECT_FALSE(OnOtherThread(checker));

  // A new owning thread takes it over; the old one is then refused.
  checker.Detach();
  EXPECT_TRUE(OnOtherThread(checker));
  EXPECT_FALSE(checker.CalledOnValidThread());
}

TEST(ThreadCheckerDeathTest, ACheckOnAForeignThreadAbortsWithItsName) {
  ThreadChecker worker;
  std::thread([&] { EXPECT_TRUE(worker.CalledOnValidThread()); }).join();
  EXPECT_DEATH(ThreadCheckFailed("engine.cc", 12, "worker"),
               "engine.cc:12: called on a thread that does not own worker");
}

}  // namespace
}  // namespace vlm::base
