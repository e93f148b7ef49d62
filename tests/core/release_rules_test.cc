/*
 * Table-driven tests of the checks applied to release contents. They cover which relative map
 * paths pass IsSafeMapPath, which version strings each ReleaseKind accepts, which names
 * ReservedNameReason holds back for the launcher's own files, and how CheckReleaseEntries refuses
 * a map whose names collide. In each table every row states the expected answer, and a failure
 * prints the input so the row can be found.
 */
#include "core/release_rules.h"

#include <gtest/gtest.h>

namespace vlm::core {
namespace {

TEST(SafeMapPath, AcceptsOnlyRelativePathsBelowTheFolder) {
  // ".." counts only as a whole path component, so "..a/b.." passes. Spaces and non-ASCII names
  // pass too.
  const char* safe[] = {"a", "KORV.exe", "KORV_Data/Managed/x.dll", "a b/c d.txt",
                        "..a/b..", "version", "日本/語.bin"};
  for (const char* path : safe) EXPECT_TRUE(IsSafeMapPath(path)) << path;
  // Refused: empty, parent components, absolute and drive-letter paths, any colon, backslashes,
  // empty components, a trailing slash, "." components, and an embedded NUL. The NUL is built with
  // an explicit length of 3 so it is not cut off.
  const std::string unsafe[] = {"",      "..",      "../x",   "a/../../b", "a/..",
                                "/etc/passwd", "C:/x", "c:x",  "a/b:stream", "a\\b",
                                "..\\x",  "a//b",    "a/",     "/",         ".",
                                "./a",   "a/./b",   std::string("a\0b", 3)};
  for (const std::string& path : unsafe) EXPECT_FALSE(IsSafeMapPath(path)) << path;
}

TEST(AcceptedVersion, GameVersionsAreOrderedTriplesLauncherVersionsPlainNames) {
  struct Row {
    const char* version;
    bool game;
    bool launcher;
  };
  // A game or pre-download version must be exactly three underscore-separated parts. "10077_3",
  // "10077_3_2_1" and a part 11 digits long fail there but still pass as launcher versions.
  // Slashes, dot-dot, spaces, line breaks and the empty string fail for every kind.
  const Row rows[] = {
      {"10077_3_2", true, true},
      {"1.0.0", false, true},
      {"1.0.0.6", false, true},
      {"10077/9/0", false, false},
      {"../x", false, false},
      {"..", false, false},
      {"", false, false},
      {"10077_3", false, true},
      {"10077_3_2_1", false, true},
      {"10077_3_99999999999", false, true},
      {"1 0_0_0", false, false},
      {"10077_3_2\n", false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsAcceptedVersion(ReleaseKind::kGame, row.version), row.game) << row.version;
    // Pre-downloads follow the same rule as game releases, so they share the `game` column.
    EXPECT_EQ(IsAcceptedVersion(ReleaseKind::kPredownload, row.version), row.game) << row.version;
    EXPECT_EQ(IsAcceptedVersion(ReleaseKind::kLauncher, row.version), row.launcher)
        << row.version;
  }
}

TEST(ReservedNames, TheLaunchersWorkingNamesAreNotFilesOfARelease) {
  struct Row {
    ReleaseKind kind;
    const char* name;
    bool reserved;
  };
  const ReleaseKind game = ReleaseKind::kGame, launcher = ReleaseKind::kLauncher;
  // Names are matched ignoring case, and only at the top of the release folder or as a top-level
  // folder prefix. A launcher release also holds back the game folder "Velmora Game/", which a
  // game release may use.
  const Row rows[] = {
      {game, "version_map.txt", true},
      {game, "tmp_version_map.txt", true},
      {game, "Version_Map.TXT", true},  // the same file on Windows
      {game, "launcher_version_map.txt", true},
      {game, "tmp_predownload_version_map.txt", true},
      {game, "apply_list.txt", true},
      {game, "save/log.txt", true},
      {game, "SAVE/x", true},
      {game, "update/KORV.exe", true},
      {game, "exception/response.txt", true},
      {game, "cef_temp/a", true},
      {game, "predownload/10077_2_0/KORV.exe", true},
      {launcher, "save/setting.json", true},
      {launcher, "launcher_version_map.txt", true},
      {launcher, "Velmora Game/KORV.exe", true},
      {game, "Velmora Game/KORV.exe", false},
      {game, "KORV.exe", false},
      {game, "KORV_Data/save/slot1", false},  // only the top of the folder is the launcher's
      {game, "KORV_Data/version_map.txt", false},
      {game, "save", false},  // a file, not the folder
      {game, "saves/a", false},
      {launcher, "cef/libcef.so", false},
      {launcher, "resources.zip", false},
  };
  for (const Row& row : rows) {
    // Only whether a reason is given is compared, not its wording.
    EXPECT_EQ(!ReservedNameReason(row.kind, row.name).empty(), row.reserved) << row.name;
  }
}

TEST(ReleaseEntries, RefusesNamesThatCollideWithAnotherEntrysWorkingFiles) {
  // Every entry gets the same empty-content sum and size 0, since only the names matter to these
  // checks.
  auto map = [](std::initializer_list<const char*> names) {
    VersionMap out;
    for (const char* name : names) out[name] = FileEntry{"d41d8cd98f00b204e9800998ecf8427e", 0};
    return out;
  };
  struct Row {
    VersionMap files;
    const char* refused;  // nullptr: the map is fine
  };
  // The first row shows that ".cfg", ".patch" or "version" alone are fine. A name is refused when
  // it equals another entry plus ".cfg", ".cfg.tmp", ".patch" or ".kvdiff" (ignoring case), when
  // two names differ only in case, or when it is reserved or fails the path check.
  const Row rows[] = {
      {map({"KORV.exe", "data/a.bin", "a.cfg", "b.patch", "version"}), nullptr},
      {map({"data/a.bin", "data/a.bin.cfg"}), "data/a.bin.cfg"},
      {map({"data/a.bin", "data/A.bin.CFG.tmp"}), "data/A.bin.CFG.tmp"},
      {map({"KORV.exe", "KORV.exe.patch"}), "KORV.exe.patch"},
      {map({"KORV.exe", "KORV.exe.kvdiff"}), "KORV.exe.kvdiff"},
      {map({"Data/a", "data/a"}), "data/a"},
      {map({"KORV.exe", "version_map.txt"}), "version_map.txt"},
      {map({"a/../b"}), "a/../b"},
  };
  for (const Row& row : rows) {
    std::string name, reason;
    // On refusal, `name` and `reason` are filled in. For a case collision the refused name is the
    // later key in map order, "data/a".
    const bool ok = CheckReleaseEntries(ReleaseKind::kGame, row.files, name, reason);
    EXPECT_EQ(ok, row.refused == nullptr) << (row.refused ? row.refused : "good map");
    if (row.refused) {
      EXPECT_EQ(name, row.refused);
      // The reason must quote the file name.
      EXPECT_NE(reason.find('"'), std::string::npos) << "the reason names the file: " << reason;
    }
  }
}

}  // namespace
}  // namespace vlm::core
