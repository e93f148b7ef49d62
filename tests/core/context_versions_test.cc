/*
 * Tests how LauncherContext reads installed versions from map files and decides whether a
 * pre-download is ready. It also covers pruning of old pre-download folders and finding staged
 * temporary maps. Files go under the fixture's folder: launcher_version_map.txt at the top,
 * version_map.txt and tmp_version_map.txt in the game path, and pre-download maps under
 * update/predownload/ plus the version name.
 */
#include <filesystem>

#include "context_fixture.h"
#include "core/version_map.h"

namespace vlm::core {
namespace {

namespace fs = std::filesystem;

using ContextVersionsTest = ContextTest;

TEST_F(ContextVersionsTest, LocalVersionsComeFromTheMapFilesOrTheirFallbacks) {
  ctx_.settings.gamePath = dir_.Path("game");
  ctx_.LoadLocalLauncherVersion();
  ctx_.LoadLocalGameVersion();
  // With no map files the launcher keeps the fixture's "1.0.0" and the game version is empty.
  EXPECT_EQ(ctx_.localLauncherVersion, "1.0.0");
  EXPECT_EQ(ctx_.localGameVersion, "");
  EXPECT_EQ(ctx_.VersionsShown().game, "");
  EXPECT_EQ(ctx_.VersionsShown().launcher, "1.0.0");

  dir_.Write("launcher_version_map.txt", R"({"version":"2.3.4","list":{}})");
  // The game map holds its version in the md5 field of its "version" entry, whereas the launcher
  // map's "version" is plain text.
  dir_.Write("game/version_map.txt", R"({"version":{"md5":"10077_3_2"},"KORV":{"md5":"a"}})");
  ctx_.remoteMapVersion = "10078_0_0";
  ctx_.LoadLocalLauncherVersion();
  ctx_.LoadLocalGameVersion();
  EXPECT_EQ(ctx_.localLauncherVersion, "2.3.4");
  EXPECT_EQ(ctx_.localGameVersion, "10077_3_2");
  // Loading the local game version also overwrites remoteMapVersion, so GameVersionChanged reads
  // false until the remote value is set apart again.
  EXPECT_EQ(ctx_.remoteMapVersion, "10077_3_2");
  EXPECT_EQ(ctx_.VersionsShown().game, "1.0.77.2.3");
  EXPECT_EQ(ctx_.VersionsShown().launcher, "2.3.4");
  EXPECT_FALSE(ctx_.GameVersionChanged());
  ctx_.remoteMapVersion = "10078_0_0";
  EXPECT_TRUE(ctx_.GameVersionChanged());

  // The same file also loads as a whole map into the local game slot, whose own version entry
  // matches.
  ASSERT_TRUE(ctx_.LoadLocalGameVersionMap());
  EXPECT_EQ(VersionOfMap(ctx_.Slot(core::SlotPass::kGame, core::SlotKind::kLocal)), "10077_3_2");
}

TEST_F(ContextVersionsTest, PredownloadIsReadyOnlyWhenItsFolderHoldsTheMatchingMap) {
  struct Row {
    const char* name;
    const char* version;
    bool folderListed;
    const char* mapText;  // nullptr: no map file
    // The expected value is -1 when no version is set, 0 when the listed folder holds a usable map
    // of that version, and 1 otherwise.
    int expected;
  };
  const Row rows[] = {
      {"no version", "", true, nullptr, -1},
      {"folder not listed", "10078_0_0", false, R"({"version":"x","list":{}})", 1},
      {"no map yet", "10078_0_0", true, nullptr, 1},
      {"map of another version", "10078_0_0", true,
       R"({"version":{"md5":"10077_0_0"},"a":{"md5":"1"}})", 1},
      {"unusable map", "10078_0_0", true, R"({"version":{"md5":"10078_0_0"},"../a":{}})", 1},
      {"finished", "10078_0_0", true, R"({"version":{"md5":"10078_0_0"},"a":{"md5":"1"}})",
       0},
  };
  for (const Row& row : rows) {
    fs::remove_all(dir_.Path("update"));
    ctx_.predownloadVersion = row.version;
    ctx_.predownloadFolders.clear();
    // Another version is listed first, so the folder is found by name and not by position.
    if (row.folderListed) ctx_.predownloadFolders = {"10077_9_9", row.version};
    if (row.mapText) {
      dir_.Write(std::string("update/predownload/") + row.version + "/predownload_version_map.txt",
                 row.mapText);
    }
    // A stale entry shows that the local pre-download slot is rewritten whenever a version is set.
    ctx_.Slot(core::SlotPass::kPredownload, core::SlotKind::kLocal) = {{"stale", {}}};
    EXPECT_EQ(ctx_.CheckPredownloadReady(), row.expected) << row.name;
    if (row.expected != -1) {
      EXPECT_EQ(ctx_.Slot(core::SlotPass::kPredownload, core::SlotKind::kLocal).count("stale"), 0u) << row.name;
    }
  }
}

TEST_F(ContextVersionsTest, PruneDeletesFoldersNotNewerThanTheInstalledGame) {
  for (const char* name : {"10077_9_2", "10077_0_4", "10077_0_3", "10076_9_9", "10078_0_0",
                           "junk", "10077_x_9"}) {
    dir_.Write(std::string("update/predownload/") + name + "/file.bin", "x");
  }
  ctx_.predownloadFolders = {"10077_9_2", "junk", "10077_0_4", "10077_0_3",
                             "10076_9_9", "10077_x_9", "10078_0_0"};
  ctx_.localGameVersion = "10077_0_3";
  // With 10077_0_3 installed, 10077_9_2, 10077_0_3 and 10076_9_9 are deleted, while 10077_0_4 and
  // 10078_0_0 stay listed and on disk.
  EXPECT_EQ(ctx_.PrunePredownloads(), 2);
  EXPECT_EQ(ctx_.predownloadFolders, (std::vector<std::string>{"10077_0_4", "10078_0_0"}));
  auto exists = [&](const char* name) {
    return fs::exists(dir_.Path(std::string("update/predownload/") + name));
  };
  EXPECT_FALSE(exists("10077_9_2"));  // C 2 < 3, whatever B says
  EXPECT_FALSE(exists("10077_0_3"));  // the installed version itself
  EXPECT_FALSE(exists("10076_9_9"));
  EXPECT_TRUE(exists("10077_0_4"));
  EXPECT_TRUE(exists("10078_0_0"));
  // Names that are no version are forgotten but not deleted.
  EXPECT_TRUE(exists("junk"));
  EXPECT_TRUE(exists("10077_x_9"));
}

TEST_F(ContextVersionsTest, PruneReportsAMissingOrMalformedLocalVersion) {
  // With no folders listed the result is 0. With a folder but no local version it is -1, and a
  // version of only two parts gives -2.
  EXPECT_EQ(ctx_.PrunePredownloads(), 0);
  ctx_.predownloadFolders = {"10078_0_0"};
  EXPECT_EQ(ctx_.PrunePredownloads(), -1);
  ctx_.localGameVersion = "10077_0";
  EXPECT_EQ(ctx_.PrunePredownloads(), -2);
  // Neither error case changes the folder list.
  EXPECT_EQ(ctx_.predownloadFolders.size(), 1u);
}

TEST_F(ContextVersionsTest, ClearSlotEmptiesOnlyThatSlot) {
  // Slots are picked by pass and kind; clearing one must leave its sibling as it was.
  ctx_.Slot(core::SlotPass::kGame, core::SlotKind::kRemote) = {{"a", {"1", 1}}};
  ctx_.Slot(core::SlotPass::kGame, core::SlotKind::kLocal) = {{"b", {"2", 2}}};
  ctx_.ClearSlot(core::SlotPass::kGame, core::SlotKind::kRemote);
  EXPECT_TRUE(ctx_.Slot(core::SlotPass::kGame, core::SlotKind::kRemote).empty());
  EXPECT_EQ(ctx_.Slot(core::SlotPass::kGame, core::SlotKind::kLocal).size(), 1u);
}

TEST_F(ContextVersionsTest, TemporaryMapsAreFoundWhereTheyAreStaged) {
  ctx_.settings.gamePath = dir_.Path("game");
  ctx_.predownloadVersion = "10078_0_0";
  EXPECT_FALSE(ctx_.TmpGameVersionMapExists());
  EXPECT_FALSE(ctx_.TmpPredownloadMapExists());
  // Only the files' presence matters, so "{}" is enough content.
  dir_.Write("game/tmp_version_map.txt", "{}");
  dir_.Write("update/predownload/10078_0_0/tmp_predownload_version_map.txt", "{}");
  EXPECT_TRUE(ctx_.TmpGameVersionMapExists());
  EXPECT_TRUE(ctx_.TmpPredownloadMapExists());
}

}  // namespace
}  // namespace vlm::core
