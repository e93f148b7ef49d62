// What is kept of a failure's detail, and the log the player can open or send.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/failure.h"
#include "core/launcher_log.h"
#include "support/temp_dir.h"

namespace vlm::core {
namespace {

namespace fs = std::filesystem;

TEST(FailureDetail, ThePlayersKeyAndDeviceIdNeverShow) {
  struct Row {
    std::string raw, shown;
  };
  const Row rows[] = {
      {"https://gate/get/urls?key=K3Y&udid=D3V1CE", "https://gate/get/urls?key=***&udid=***"},
      {"-2\nRequest Failed:timeout(https://g/pre_download?channel=JAPAN&udid=abc)",
       "-2\nRequest Failed:timeout(https://g/pre_download?channel=JAPAN&udid=***)"},
      {"a?udid=1 and b?key=2#frag", "a?udid=*** and b?key=***#frag"},
      // Only whole parameter names count; an empty value stays empty.
      {"x?monkey=1&keys=2&key=", "x?monkey=1&keys=2&key="},
      {"no query here: key=value", "no query here: key=value"},
  };
  for (const Row& row : rows) EXPECT_EQ(RedactDetail(row.raw), row.shown) << row.raw;
}

TEST(FailureDetail, AKeptDetailIsCappedAtACharacterBoundary) {
  EXPECT_EQ(CapDetail("short", 10), "short");
  // "é" is two bytes: a cap in its middle keeps neither half.
  const std::string capped = CapDetail("aé" + std::string(50, 'x'), 2);
  EXPECT_EQ(capped.substr(0, capped.find('\n')), "a");
  EXPECT_NE(capped.find("52 more bytes"), std::string::npos) << capped;
  // A refused map of many megabytes keeps a few kilobytes.
  const std::string huge(30 * 1024 * 1024, '{');
  EXPECT_LT(CapDetail(huge).size(), kDetailCap + 64);
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LauncherLog, KeepsEveryStartsEntriesRotatesAtItsCapAndHidesSecrets) {
  vlm::test::TempDir dir;
  const std::string save = dir.Path("save");
  const std::string log = LauncherLogPath(save);
  // An entry of an earlier start is kept: the log is never cut when the launcher starts.
  ASSERT_TRUE(AppendLauncherLog(save, FailureKind::kNetwork, "first start\n(https://g/x?key=abc)"));
  ASSERT_TRUE(AppendLauncherLog(save, FailureKind::kDiskFull, "second start"));
  std::string text = Read(log);
  EXPECT_NE(text.find(" network\n  first start\n  (https://g/x?key=***)\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" disk-full\n  second start\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("abc"), std::string::npos);

  // Past the cap the file moves aside, once, and a new one begins.
  const size_t cap = 2000;
  for (int i = 0; i < 80; ++i)
    ASSERT_TRUE(AppendLauncherLog(save, FailureKind::kServerFile, "entry " + std::to_string(i), cap));
  EXPECT_LE(fs::file_size(log), cap);
  EXPECT_LE(fs::file_size(log + ".1"), cap);
  EXPECT_NE(Read(log).find("entry 79"), std::string::npos);
  EXPECT_EQ(Read(log + ".1").find("entry 79"), std::string::npos);
  EXPECT_FALSE(fs::exists(log + ".2"));

  // A link at the log's name is replaced, not written through.
  dir.Write("outside.txt", "keep");
  fs::remove(log);
  fs::create_symlink(dir.Path("outside.txt"), log);
  ASSERT_TRUE(AppendLauncherLog(save, FailureKind::kCancelled, "after the link"));
  EXPECT_EQ(Read(dir.Path("outside.txt")), "keep");
  EXPECT_FALSE(fs::is_symlink(log));
}

}  // namespace
}  // namespace vlm::core
