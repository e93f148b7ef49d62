// The hand-off of staged launcher files and the installation of the launcher's fonts.
#include "core/self_update.h"

#include <filesystem>

#include "core/version_map.h"
#include "game_fixture.h"
#include "platform/platform.h"
#include "support/child_process.h"
#include "util/file_util.h"

namespace vlm::game_test {
namespace {

namespace fs = std::filesystem;

// map_ builds up across Stage calls, and the whole map is written again as version 1_0_2 after
// each one.
class SelfUpdateTest : public GameTest {
 protected:
  // Stages `name` with `content` in the update folder and lists it in the launcher's
  // map under `mapContent` (the content the map says it has).
  void Stage(const std::string& name, const std::string& content, const std::string& mapContent) {
    dir_.Write("launcher/update/" + name, content);
    // The entry holds the MD5 and size of mapContent, not of what was staged, so giving a
    // different mapContent makes a staged file that disagrees with the map.
    map_[name] = core::FileEntry{util::Md5OfString(mapContent),
                                 static_cast<int64_t>(mapContent.size())};
    // A fatal failure here only returns from Stage, and the test keeps running.
    ASSERT_TRUE(core::WriteVersionMap(Launcher("launcher_version_map.txt"), map_, "1_0_2"));
  }
  void Stage(const std::string& name, const std::string& content) { Stage(name, content, content); }
  void WriteList(const std::string& file, const std::string& json) {
    dir_.Write("launcher/update/" + file, json);
  }

  core::VersionMap map_;
};

TEST_F(SelfUpdateTest, WebRuntimeFilesGoInPlaceOnlyWhenStagedAndNamedByTheMap) {
  // The parent folders do not exist yet, so applying the update has to create them.
  Stage("cef/deep/new/libcef.so", "runtime");        // folder does not exist yet
  Stage("cef/resources.pak", "pak");
  // The staged bytes differ from what the map says, so this file must stay in the update folder
  // and not be installed.
  Stage("cef/tampered.bin", "evil", "what the map said");
  dir_.Write("launcher/update/cef/unlisted.bin", "not in the map");
  dir_.Write("outside.txt", "keep");
  // The list mixes a backslash separator, names that climb out of the launcher folder, the map
  // itself and a name with no staged file. Only the first two names are expected to go in place.
  WriteList("cef_update.txt",
            R"(["cef/deep/new/libcef.so", "cef\\resources.pak", "cef/tampered.bin",
                "cef/unlisted.bin", "cef/../../outside.txt", "../outside.txt",
                "launcher_version_map.txt", "cef/missing.bin"])");

  core::ApplyWebRuntimeUpdate();

  EXPECT_EQ(dir_.Read("launcher/cef/deep/new/libcef.so"), "runtime");
  EXPECT_EQ(dir_.Read("launcher/cef/resources.pak"), "pak");
  // Files are moved, not copied: the staged copy is gone.
  EXPECT_FALSE(fs::exists(Launcher("update/cef/deep/new/libcef.so")));
  EXPECT_FALSE(fs::exists(Launcher("cef/tampered.bin")));
  EXPECT_FALSE(fs::exists(Launcher("cef/unlisted.bin")));
  EXPECT_TRUE(fs::exists(Launcher("update/cef/tampered.bin")));
  // The names that climb out did not overwrite outside.txt.
  EXPECT_EQ(dir_.Read("outside.txt"), "keep");
  // The list is done with even though some names were refused.
  EXPECT_FALSE(fs::exists(Launcher("update/cef_update.txt")));
}

// Links planted where the replace process puts the web runtime: at "cef/" itself, at a
// folder inside it and at a file's name. The files land in real folders of the launcher's
// own; what the links pointed to is untouched.
TEST_F(SelfUpdateTest, WebRuntimeNeverGoesThroughAPlantedLink) {
  struct Case {
    const char* name;
    const char* link;  // below the launcher folder
    bool toFolder;
  };
  const Case cases[] = {
      {"the runtime folder", "cef", true},
      {"a folder inside it", "cef/locales", true},
      {"a file's name", "cef/locales/ja.pak", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Launcher("cef"));
    fs::remove_all(dir_.Path("outside"));
    dir_.Write("outside/ja.pak", "keep");
    Stage("cef/locales/ja.pak", "runtime");
    WriteList("cef_update.txt", R"(["cef/locales/ja.pak"])");
    // The link's parent folders are real; only the last part of c.link is a link.
    fs::create_directories(fs::path(Launcher(c.link)).parent_path());
    if (c.toFolder)
      fs::create_directory_symlink(dir_.Path("outside"), Launcher(c.link));
    else
      fs::create_symlink(dir_.Path("outside/ja.pak"), Launcher(c.link));

    core::ApplyWebRuntimeUpdate();

    EXPECT_EQ(dir_.Read("launcher/cef/locales/ja.pak"), "runtime");
    // The walk goes from the installed file up to the folder named "launcher", checking each part
    // on the way.
    for (fs::path p = Launcher("cef/locales/ja.pak"); p.filename() != "launcher"; p = p.parent_path())
      EXPECT_FALSE(fs::is_symlink(p)) << p;
    EXPECT_EQ(dir_.Read("outside/ja.pak"), "keep");
    // "outside" still holds only ja.pak, so nothing was written through the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path("outside")), fs::directory_iterator()), 1);
  }
}

TEST_F(SelfUpdateTest, UnreadableListsAreLeftAlone) {
  // A JSON object and text that is not JSON are both rejected, and both lists stay for a later
  // run.
  for (const char* text : {"{\"cef/a\": 1}", "not json"}) {
    WriteList("cef_update.txt", text);
    WriteList("font_update.txt", text);
    core::ApplyWebRuntimeUpdate();
    core::ApplyFontUpdate();
    EXPECT_TRUE(fs::exists(Launcher("update/cef_update.txt"))) << text;
    EXPECT_TRUE(fs::exists(Launcher("update/font_update.txt"))) << text;
  }
}

TEST_F(SelfUpdateTest, FontUpdateInstallsAndKeepsTheListUntilEveryFontIsIn) {
  Stage("LomaB.ttf", "bold v2");
  WriteList("font_update.txt", R"(["LomaB.ttf", "fonts/Nested.ttf"])");

  // A font folder that cannot be made: the list stays for the next start.
  dir_.Write("blocker", "a file where the font folder should be");
  ::setenv("VLM_FONT_DIR", dir_.Path("blocker/fonts").c_str(), 1);
  core::ApplyFontUpdate();
  EXPECT_TRUE(fs::exists(Launcher("update/font_update.txt")));
  EXPECT_TRUE(fs::exists(Launcher("update/LomaB.ttf")));

  ::setenv("VLM_FONT_DIR", dir_.Path("fonts").c_str(), 1);
  // Once the folder can be made, the font goes into both the font folder and the launcher folder.
  // The staged copy and the list are removed, and the name with a folder in it is not installed.
  core::ApplyFontUpdate();
  EXPECT_EQ(dir_.Read("fonts/LomaB.ttf"), "bold v2");
  EXPECT_EQ(dir_.Read("launcher/LomaB.ttf"), "bold v2");
  EXPECT_FALSE(fs::exists(Launcher("update/LomaB.ttf")));
  EXPECT_FALSE(fs::exists(Launcher("update/font_update.txt")));
  EXPECT_FALSE(fs::exists(dir_.Path("fonts/Nested.ttf")));
}

void WriteShippedFonts(test::TempDir& dir) {
  for (const auto& font : core::kLauncherFonts)
    dir.Write(std::string("launcher/") + font.fileName, std::string("font ") + font.fileName);
}

TEST_F(SelfUpdateTest, InstallFontsTakesTheShippedFontsAndDecidesAntiAliasing) {
  WriteShippedFonts(dir_);
  struct Row {
    bool given;
    std::string option;
    bool antiAlias;
  };
  // No option means anti-aliasing is on. "taa" and "text_anti_alias" turn it on and "off" turns it
  // off; "TAA" also turns it off, so the match is case-sensitive.
  for (const Row& row : {Row{false, "", true}, Row{true, "taa", true},
                         Row{true, "text_anti_alias", true}, Row{true, "off", false},
                         Row{true, "TAA", false}}) {
    ctx_.overrides.renderGiven = row.given;
    ctx_.overrides.renderOption = row.option;
    // InstallFonts runs once per row, so it is also expected to succeed when the fonts are already
    // installed.
    ASSERT_TRUE(core::InstallFonts());
    EXPECT_EQ(core::UiFonts().textAntiAlias, row.antiAlias) << row.option;
  }
  for (const auto& font : core::kLauncherFonts)
    EXPECT_EQ(dir_.Read(std::string("fonts/") + font.fileName),
              std::string("font ") + font.fileName);
  EXPECT_TRUE(core::UiFonts().installed);
  EXPECT_EQ(core::UiFonts().regular, "思源黑体 CN Regular");
  EXPECT_EQ(core::UiFonts().bold, "思源黑体 CN Bold");
  EXPECT_EQ(core::UiFonts().italic, "思源黑体 CN Regular");
  // Four files make up the table, as the missing-font test below also shows.
  EXPECT_EQ(core::UiFonts().fontFiles.size(), 4u);

  core::UninstallFonts();
  for (const auto& font : core::kLauncherFonts)
    EXPECT_FALSE(fs::exists(dir_.Path(std::string("fonts/") + font.fileName)));
}

TEST_F(SelfUpdateTest, AMissingFontStopsTheInstallationWithoutAntiAliasing) {
  WriteShippedFonts(dir_);
  // Installation stops at this entry: the two before it are in, the fourth is not.
  fs::remove(Launcher("SourceHanSansCNRegular.ttf"));  // the third of the table
  EXPECT_FALSE(core::InstallFonts());
  EXPECT_FALSE(core::UiFonts().installed);
  EXPECT_FALSE(core::UiFonts().textAntiAlias);
  EXPECT_TRUE(core::UiFonts().regular.empty());
  // The fonts before it stay installed, the one after it was never reached.
  EXPECT_TRUE(fs::exists(dir_.Path("fonts/LomaN.ttf")));
  EXPECT_TRUE(fs::exists(dir_.Path("fonts/LomaB.ttf")));
  EXPECT_FALSE(fs::exists(dir_.Path("fonts/SourceHanSansCNBold.ttf")));
}

TEST_F(SelfUpdateTest, EmbeddedFontsWinOverShippedFiles) {
  WriteShippedFonts(dir_);
  static const uint8_t kEmbedded[] = {'e', 'm', 'b'};
  // With the resource registered under "FONTS" 139, LomaB.ttf is taken from those bytes rather
  // than from the shipped file.
  platform::RegisterResource("FONTS", 139, kEmbedded);
  EXPECT_TRUE(core::InstallFonts());
  EXPECT_EQ(dir_.Read("fonts/LomaB.ttf"), "emb");
  // Registering empty data afterwards keeps later tests on the shipped files.
  platform::RegisterResource("FONTS", 139, {});
}

TEST_F(SelfUpdateTest, InstallFontsRetriesAPendingFontUpdate) {
  WriteShippedFonts(dir_);
  // A staged font with a pending list is applied by InstallFonts itself, and the list is removed.
  Stage("LomaN.ttf", "regular v2");
  WriteList("font_update.txt", R"(["LomaN.ttf"])");
  ASSERT_TRUE(core::InstallFonts());
  EXPECT_EQ(dir_.Read("fonts/LomaN.ttf"), "regular v2");
  EXPECT_FALSE(fs::exists(Launcher("update/font_update.txt")));
}

TEST_F(SelfUpdateTest, ReplaceCopiesOnlyTheStagedLauncherTheMapNames) {
  struct Row {
    std::string source, target;
    std::string staged, mapSays;
    bool replaced;
  };
  // The first three rows are the same path written with "./", with backslashes and bare, and each
  // one replaces the launcher. The other rows change one thing each (bytes that disagree with the
  // map, another source, another target, a target outside the folder, an empty source) and leave
  // "old" in place.
  const Row rows[] = {
      {"./update/launcher", "./launcher", "new", "new", true},
      {".\\update\\launcher", ".\\launcher", "new", "new", true},
      {"update/launcher", "launcher", "new", "new", true},
      {"./update/launcher", "./launcher", "tampered", "new", false},
      {"./update/other", "./launcher", "new", "new", false},
      {"./update/launcher", "./other", "new", "new", false},
      {"./update/launcher", "../launcher", "new", "new", false},
      {"", "./launcher", "new", "new", false},
  };
  for (const auto& row : rows) {
    // The map is cleared on each row, so it lists only "launcher"; update/other is staged but
    // never named.
    map_.clear();
    dir_.Write("launcher/launcher", "old");
    dir_.Write("launcher/other", "other");
    dir_.Write("launcher/update/other", "new");
    Stage("launcher", row.staged, row.mapSays);
    // Every row, refused or not, returns 0, so the outcome is read from the files.
    EXPECT_EQ(core::RunReplaceProcess(row.source, row.target, ""), 0);
    EXPECT_EQ(dir_.Read("launcher/launcher"), row.replaced ? row.staged : "old")
        << row.source << " -> " << row.target << " (" << row.staged << ")";
    if (row.replaced) {  // staged as downloaded, without the permission to run
      EXPECT_NE(fs::status(Launcher("launcher")).permissions() & fs::perms::owner_exec,
                fs::perms::none);
    }
    EXPECT_EQ(dir_.Read("launcher/other"), "other");
    // In no row may the temporary "launcher.vlm-new" be left behind.
    EXPECT_FALSE(fs::exists(Launcher("launcher.vlm-new")));
  }
}

}  // namespace
}  // namespace vlm::game_test
