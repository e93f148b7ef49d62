/*
 * Checks disk, volume, locale and machine queries against this Linux host. Disk space must resolve
 * for paths that exist, do not exist yet, use backslashes or are relative, while an empty path and
 * a UNC share name fail. Locale names map to numeric ids with a fixed fallback, and machine facts
 * are only checked for their textual form.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>

#include "platform/platform.h"
#include "platform_test_env.h"

namespace vlm::platform {
namespace {

TEST(DiskSpaceTest, ExistingAndNotYetCreatedFoldersReportTheirVolume) {
  std::string dir = test::MakeTempDir("disk");
  // The not-yet-created and backslash paths must still report the volume holding dir.
  for (const std::string& path : {dir, dir + "/not/yet/created", dir + "\\win\\style"}) {
    uint64_t total = 0, free = 0;
    ASSERT_TRUE(DiskSpace(path, total, free)) << path;
    EXPECT_GT(total, 0u) << path;
    EXPECT_LE(free, total) << path;
  }
  std::string volume = VolumeName(dir);
  ASSERT_FALSE(volume.empty());
  // The volume name has to be a leading prefix of the folder path.
  EXPECT_EQ(dir.compare(0, volume.size(), volume), 0) << volume;
}

TEST(DiskSpaceTest, RelativePathsUseTheCurrentFolder) {
  uint64_t total = 0, free = 0;
  EXPECT_TRUE(DiskSpace("relative/sub", total, free));
  EXPECT_GT(total, 0u);
}

TEST(DiskSpaceTest, UnresolvablePathsFail) {
  // Neither an empty path nor a UNC-style share name resolves here, so both queries fail and
  // VolumeName gives an empty string.
  for (const char* path : {"", "\\\\server\\share\\x"}) {
    uint64_t total = 7, free = 7;
    EXPECT_FALSE(DiskSpace(path, total, free)) << path;
    EXPECT_EQ(VolumeName(path), "") << path;
  }
}

TEST(DiskSpaceTest, VolumeIsTheLongestMountPrefix) {
  // /proc is its own mount on every Linux system.
  EXPECT_EQ(VolumeName("/proc/self/status"), "/proc");
  EXPECT_EQ(VolumeName("/"), "/");
}

TEST(LocaleTest, Table) {
  struct Case {
    const char* name;
    uint32_t id;
  };
  const Case cases[] = {
      {"ja_JP.UTF-8", 1041}, {"en_US", 1033},      {"ko_KR.UTF-8", 1042}, {"zh_CN.UTF-8", 2052},
      {"zh_TW", 1028},       {"de_DE", 1031},      {"fr_FR", 1036},       {"es_ES", 3082},
      {"es_MX", 2058},       {"pt_BR", 1046},      {"ru_RU", 1049},       {"ar_SA", 1025},
      {"th_TH", 1054},       {"vi_VN", 1066},      {"id_ID", 1057},       {"it_IT", 1040},
      {"tr_TR", 1055},       {"pl_PL", 1045},      {"ms_MY", 1086},       {"de_AT.UTF-8@euro", 3079},
      {"fr_LU", 1036},       {"ja", 1041},         {"C", 1033},           {"POSIX", 1033},
      {"", 1033},            {"xx_YY", 1033},      {"zh_HK.UTF-8", 3076},
  };
  // From the table: fr_LU falls back to the fr_FR id 1036, while de_AT keeps an id apart from
  // de_DE; encoding and @modifier suffixes do not stop a match, and empty, C, POSIX and unknown
  // names all give 1033.
  for (const auto& c : cases) EXPECT_EQ(LocaleIdFromName(c.name), c.id) << c.name;
}

TEST(LocaleTest, UserLocaleFollowsTheUsualPrecedence) {
  struct Case {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    uint32_t id;
    const char* country;
  };
  const Case cases[] = {
      {"ja_JP.UTF-8", "de_DE", "fr_FR", 1041, "JP"},
      {nullptr, "de_DE.UTF-8", "fr_FR", 1031, "DE"},
      {nullptr, nullptr, "ko_KR.UTF-8", 1042, "KR"},
      {nullptr, nullptr, nullptr, 1033, ""},
  };
  // LC_ALL wins over LC_MESSAGES, which wins over LANG; the last case unsets all three, leaving
  // them unset for later tests in this process.
  for (const auto& c : cases) {
    auto set = [](const char* var, const char* value) {
      if (value)
        setenv(var, value, 1);
      else
        unsetenv(var);
    };
    set("LC_ALL", c.lc_all);
    set("LC_MESSAGES", c.lc_messages);
    set("LANG", c.lang);
    EXPECT_EQ(UserLocaleId(), c.id);
    EXPECT_EQ(UserCountryCode(), c.country);
  }
}

TEST(MachineTest, FactsHaveTheirShapes) {
  EXPECT_TRUE(std::regex_match(OsVersion(), std::regex(R"(\d+\.\d+\.\d+)"))) << OsVersion();
  EXPECT_FALSE(ComputerName().empty());
  EXPECT_GT(TotalMemoryBytes(), 0u);
  for (const auto& mac : MacAddresses())
    EXPECT_TRUE(std::regex_match(mac, std::regex("([0-9a-f]{2}:){5}[0-9a-f]{2}"))) << mac;
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_TRUE(std::regex_match(CpuId(), std::regex("[0-9a-f]{40}"))) << CpuId();
  EXPECT_FALSE(CpuName().empty());
#endif
  // MachineId is only checked when the file holds more than a single byte.
  if (std::filesystem::exists("/etc/machine-id") &&
      std::filesystem::file_size("/etc/machine-id") > 1) {
    EXPECT_TRUE(std::regex_match(MachineId(), std::regex("[0-9a-f]{32}"))) << MachineId();
  }
}

}  // namespace
}  // namespace vlm::platform
