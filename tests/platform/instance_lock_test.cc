/*
 * Checks the named single-instance lock kept in the runtime folder under the test root. A lock is
 * held while the object TryAcquire returned is alive, in this process or another, and
 * IsInstanceHeld only probes it without taking it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/platform.h"
#include "platform_test_env.h"

namespace vlm::platform {
namespace {

TEST(InstanceLockTest, HeldUntilReleasedWithinOneProcess) {
  auto first = InstanceLock::TryAcquire("same_process");
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(IsInstanceHeld("same_process"));
  // A second acquire fails even within the holding process.
  EXPECT_EQ(InstanceLock::TryAcquire("same_process"), nullptr);
  EXPECT_FALSE(IsInstanceHeld("other_name"));
  first.reset();
  EXPECT_FALSE(IsInstanceHeld("same_process"));
  EXPECT_NE(InstanceLock::TryAcquire("same_process"), nullptr);
}

TEST(InstanceLockTest, ProbeDoesNotTakeTheLock) {
  EXPECT_FALSE(IsInstanceHeld("probe_only"));
  EXPECT_FALSE(IsInstanceHeld("probe_only"));
  EXPECT_NE(InstanceLock::TryAcquire("probe_only"), nullptr);
}

TEST(InstanceLockTest, HeldByAnotherProcessAndFreedWhenItDies) {
  std::string ready = test::MakeTempDir("lock") + "/ready";
  // The ready file is awaited before probing, so the checks run only once the helper has
  // signalled.
  int64_t pid = test::StartHelper({"lock", "_Korv_Instance_", ready});
  ASSERT_GT(pid, 0);
  std::string content;
  ASSERT_TRUE(test::WaitForFile(ready, content));
  EXPECT_TRUE(IsInstanceHeld("_Korv_Instance_"));
  EXPECT_EQ(InstanceLock::TryAcquire("_Korv_Instance_"), nullptr);
  // The system drops the lock with the process; no clean shutdown needed.
  test::KillAndReap(pid);
  // KillAndReap has already waited for the killed helper, so the lock must be free by this probe.
  EXPECT_FALSE(IsInstanceHeld("_Korv_Instance_"));
  EXPECT_NE(InstanceLock::TryAcquire("_Korv_Instance_"), nullptr);
}

TEST(InstanceLockTest, NamesThatWouldLeaveTheRuntimeFolderAreRefused) {
  for (const char* name : {"", "../escape", "a/b", ".."})
    EXPECT_EQ(InstanceLock::TryAcquire(name), nullptr) << name;
}

TEST(InstanceLockTest, RuntimeFolderIsPrivate) {
  std::string dir = RuntimeDir();
  ASSERT_EQ(dir, test::TestRoot() + "/run");
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  // Only the owner may read, write or enter the runtime folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace vlm::platform
