// The real vlm-publish process: diff and apply end to end, errors and exit codes.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "patch_test_util.h"

namespace vlm {
namespace {

using test::Bytes;

class Publish : public ::testing::Test {
 protected:
  // Runs vlm-publish with `args` (already quoted); returns its exit code.
  int Run(const std::string& args) {
    // The binary path and both redirect targets are single-quoted for the shell; stdout and stderr
    // go to files in the temporary directory, and `>` truncates them, so each run leaves only its
    // own output.
    const std::string command = std::string("'") + VLM_PUBLISH_BIN + "' " + args + " >'" +
                                dir_.File("stdout") + "' 2>'" + dir_.File("stderr") + "'";
    // On POSIX `std::system` returns a wait status; a process killed by a signal is not WIFEXITED
    // and yields -1, which no expected exit code matches.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Reads what the most recent Run wrote to standard error.
  std::string Err() {
    Bytes b = test::ReadBytes(dir_.File("stderr"));
    return std::string(b.begin(), b.end());
  }
  // Quotes a file in the temporary directory so the shell passes it as one argument.
  std::string Q(const std::string& name) { return "'" + dir_.File(name) + "'"; }

  test::TempDir dir_;
};

TEST_F(Publish, DiffThenApplyWithBothAppliers) {
  // New data drops the first 1000 old bytes, flips one byte every 997 and inserts 20000 bytes of
  // 0x90 at offset 5000, so the patch needs shifted matches, scattered diffs and fresh extra
  // bytes.
  Bytes old_data = test::RandomBytes(300000, 1);
  Bytes new_data(old_data.begin() + 1000, old_data.end());
  for (size_t i = 0; i < new_data.size(); i += 997) new_data[i] ^= 0x21;
  new_data.insert(new_data.begin() + 5000, 20000, 0x90);
  test::WriteBytes(dir_.File("old"), old_data);
  test::WriteBytes(dir_.File("new"), new_data);

  ASSERT_EQ(Run("diff " + Q("old") + " " + Q("new") + " " + Q("p.patch")), 0) << Err();
  EXPECT_NE(Err().find("scan"), std::string::npos) << "progress goes to stderr";
  ASSERT_EQ(Run("apply " + Q("old") + " " + Q("p.patch") + " " + Q("out")), 0) << Err();
  EXPECT_TRUE(test::ReadBytes(dir_.File("out")) == new_data);
  ASSERT_EQ(Run("apply-mem " + Q("old") + " " + Q("p.patch") + " " + Q("out2")), 0) << Err();
  EXPECT_TRUE(test::ReadBytes(dir_.File("out2")) == new_data);
}

TEST_F(Publish, ExitCodes) {
  test::WriteBytes(dir_.File("old"), test::RandomBytes(1000, 2));
  test::WriteBytes(dir_.File("junk.patch"), test::RandomBytes(100, 3));
  test::WriteBytes(dir_.File("new"), test::RandomBytes(1200, 4));
  // good.patch is needed by the later apply cases that must get past the patch checks.
  ASSERT_EQ(Run("diff " + Q("old") + " " + Q("new") + " " + Q("good.patch")), 0) << Err();

  struct Case {
    std::string args;
    int code;
    std::string says;
  };
  // Exit codes seen here: 1 for bad arguments, 2 for inputs that cannot be opened or read, 3 for
  // outputs that cannot be created and for a failed in-memory apply.
  const Case cases[] = {
      {"", 1, "usage"},
      {"frobnicate", 1, "unknown command"},
      {"diff " + Q("old") + " " + Q("new"), 1, "expected OLD NEW PATCH"},
      {"apply " + Q("old") + " " + Q("good.patch"), 1, "expected OLD PATCH NEW"},
      {"diff " + Q("missing") + " " + Q("new") + " " + Q("x.patch"), 2, dir_.File("missing")},
      {"apply " + Q("old") + " " + Q("missing.patch") + " " + Q("out"), 2, "cannot open the patch"},
      {"apply " + Q("old") + " " + Q("junk.patch") + " " + Q("out"), 2, "not a valid container"},
      {"apply " + Q("missing") + " " + Q("good.patch") + " " + Q("out"), 2, "old file"},
      {"apply " + Q("old") + " " + Q("good.patch") + " " + Q("old"), 1, "must differ"},
      {"apply " + Q("old") + " " + Q("good.patch") + " " + Q("no/such/dir/out"), 3, "cannot create"},
      {"diff " + Q("old") + " " + Q("new") + " " + Q("no/such/dir/p"), 3, "cannot create"},
      {"apply-mem " + Q("old") + " " + Q("junk.patch") + " " + Q("out"), 3, "applying failed"},
  };
  for (const Case& c : cases) {
    // Labels any failure with the arguments of the case that produced it.
    SCOPED_TRACE(c.args);
    EXPECT_EQ(Run(c.args), c.code);
    EXPECT_NE(Err().find(c.says), std::string::npos) << Err();
  }
}

}  // namespace
}  // namespace vlm
