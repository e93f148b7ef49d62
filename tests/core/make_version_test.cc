/*
 * Checks BuildLauncherVersionMap and BuildDependenceVersionMap byte for byte against hand-written
 * JSON text rather than a second writer. Each test fills a fresh temporary folder, builds one map,
 * and compares the file with text put together from Entry pieces and fixed MD5 sums, so the key
 * order, tabs, spacing and sizes are all pinned down. The last test looks at return codes, and
 * checks that a refused build leaves no map file behind.
 */
#include "core/make_version.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace vlm::core {
namespace {

namespace fs = std::filesystem;

// Contents with well-known MD5 sums, so the expected files need no hashing of ours.
constexpr const char* kEmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";
// Each constant is the sum of the content written with it in the tests below: "a", "abc" and
// "message digest".
constexpr const char* kAMd5 = "0cc175b9c0f1b6a831c399e269772661";
constexpr const char* kAbcMd5 = "900150983cd24fb0d6963f7d28e17f72";
constexpr const char* kDigestMd5 = "f96b697d7cb7938d525a2f31aaf161d0";

// Lays out one "list" member the way JsonCpp's styled writer does. The name line ends in " : " and
// a newline, the object opens on its own line, and each member except the last ends with a comma.
std::string Entry(const std::string& name, const char* md5, int size, bool last) {
  return "\t\t\"" + name + "\" : \n\t\t{\n\t\t\t\"md5\" : \"" + md5 + "\",\n\t\t\t\"size\" : " +
         std::to_string(size) + "\n\t\t}" + (last ? "\n" : ",\n");
}

TEST(BuildLauncherVersionMap, HashesTheLauncherFilesAndEverythingBelowCef) {
  test::TempDir dir;
  // kExecutableSuffix makes the expected name match the platform's executable name.
  const std::string launcher = std::string("launcher") + platform::kExecutableSuffix;
  dir.Write(launcher, "abc");
  dir.Write("resources.zip", "a");
  dir.Write("LomaN.ttf", "");
  dir.Write("SourceHanSansCNBold.ttf", "message digest");
  dir.Write("cef/a/b.bin", "a");
  dir.Write("cef/z.pak", "abc");
  // notes.txt and dependence/x.dll are written but are missing from the expected map, so neither
  // one is picked up.
  dir.Write("notes.txt", "not published");
  dir.Write("dependence/x.dll", "not this map");
  ASSERT_EQ(BuildLauncherVersionMap("1.2.3", dir.path()), 0);
  // Keys are in byte order, so capitals come first: "LomaN.ttf", "SourceHanSansCNBold.ttf",
  // "cef/...", then "launcher". "message digest" is 14 bytes.
  EXPECT_EQ(dir.Read("launcher_version_map.txt"),
            "{\n\t\"list\" : \n\t{\n" + Entry("LomaN.ttf", kEmptyMd5, 0, false) +
                Entry("SourceHanSansCNBold.ttf", kDigestMd5, 14, false) +
                Entry("cef/a/b.bin", kAMd5, 1, false) + Entry("cef/z.pak", kAbcMd5, 3, false) +
                Entry(launcher, kAbcMd5, 3, false) + Entry("resources.zip", kAMd5, 1, true) +
                "\t},\n\t\"version\" : \"1.2.3\"\n}\n");
}

TEST(BuildLauncherVersionMap, AnEmptyVersionIsOnePointZero) {
  test::TempDir dir;
  ASSERT_EQ(BuildLauncherVersionMap("", dir.path()), 0);
  EXPECT_EQ(dir.Read("launcher_version_map.txt"),
            "{\n\t\"list\" : {},\n\t\"version\" : \"1.0.0\"\n}\n");
}

TEST(BuildDependenceVersionMap, KeysKeepTheFolderPrefix) {
  test::TempDir dir;
  dir.Write("dependence/b/c.dll", "a");
  dir.Write("dependence/a.dll", "abc");
  dir.Write("launcher", "not this map");
  ASSERT_EQ(BuildDependenceVersionMap("2.0.0", dir.path()), 0);
  EXPECT_EQ(dir.Read("dependence_version_map.txt"),
            "{\n\t\"list\" : \n\t{\n" + Entry("dependence/a.dll", kAbcMd5, 3, false) +
                Entry("dependence/b/c.dll", kAMd5, 1, true) +
                "\t},\n\t\"version\" : \"2.0.0\"\n}\n");
  // Building the dependence map must not also write the launcher map.
  EXPECT_FALSE(fs::exists(dir.Path("launcher_version_map.txt")));
}

TEST(BuildVersionMaps, FailuresAreReportedNotHidden) {
  test::TempDir dir;
  // The map cannot be written where a folder of its name stands.
  fs::create_directories(dir.Path("launcher_version_map.txt"));
  EXPECT_NE(BuildLauncherVersionMap("1.0.0", dir.path()), 0);
  // A name our own reader would refuse never goes out.
  dir.Write("dependence/bad:name.dll", "a");
  EXPECT_NE(BuildDependenceVersionMap("1.0.0", dir.path()), 0);
  EXPECT_FALSE(fs::exists(dir.Path("dependence_version_map.txt")));
}

}  // namespace
}  // namespace vlm::core
