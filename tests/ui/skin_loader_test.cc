// Which skin package the launcher starts with when a "resources.zip" lies beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/launcher_context.h"
#include "embedded_skin.h"
#include "kit/global_manager.h"
#include "support/crafted_zip.h"
#include "ui/skin_loader.h"

namespace vlm::ui {
namespace {

using vlm::testing::CraftedEntry;
// A replacement package without this layout is rejected, as the "no main layout" case shows.
constexpr const char* kMain = "resources/themes/default/main/skin.xml";

TEST(SkinLoader, AnUnusableReplacementFallsBackToTheEmbeddedPackage) {
  auto& ctx = core::LauncherContext::Instance();
  auto& gm = kit::GlobalManager::Instance();
  const std::string saved_dir = ctx.launcherDir;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vlm-skin-loader-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir / "update");
  ctx.launcherDir = dir.string();
  // Registers the embedded package so that the loader has something to fall back on.
  RegisterEmbeddedSkinPackage();

  struct Case {
    const char* what;
    std::vector<CraftedEntry> entries;
    bool replacement_used;
  };
  const Case cases[] = {
      {"honest replacement",
       {{"resources/marker.txt", "replacement", false, {}}, {kMain, "<Window/>", false, {}}},
       true},
      // It opens, but the launcher would have no window to show.
      {"no main layout", {{"resources/marker.txt", "replacement", false, {}}}, false},
      {"directory claims 2^50 bytes",
       {{"resources/marker.txt", "replacement", false, uint64_t(1) << 50}, {kMain, "<Window/>", false, {}}},
       false},
      {"directory claims 0xFFFFFFF0 bytes",
       {{"resources/marker.txt", "replacement", false, 0xFFFFFFF0u}, {kMain, "<Window/>", false, {}}},
       false},
  };
  for (const Case& c : cases) {
    // trunc makes sure that nothing from the previous case's archive is left behind.
    std::ofstream(dir / "resources.zip", std::ios::binary | std::ios::trunc) << vlm::testing::CraftZip(c.entries);
    // Loading succeeds in every case, because a rejected replacement falls back to the embedded
    // package.
    ASSERT_TRUE(LoadSkinPackage()) << c.what;
    std::string text;
    // marker.txt exists only in the replacement and global.xml only in the embedded package, so
    // exactly one of the two reads succeeds.
    EXPECT_EQ(gm.ReadFile("resources/marker.txt", text), c.replacement_used) << c.what;
    EXPECT_NE(gm.ReadFile("resources/themes/default/global.xml", text), c.replacement_used) << c.what;
  }

  // The global manager is shared by every test in the process, so the embedded package is put back
  // before leaving.
  gm.SetPackage(kit::SkinPackage::OpenZipMemory(EmbeddedSkinPackage()));
  ctx.launcherDir = saved_dir;
  std::filesystem::remove_all(dir);
}

// The working copy is made in "update", whether or not that folder exists yet, and never
// through a link planted under its name.
TEST(SkinLoader, ReplacementIsUsedWithoutAnUpdateFolderAndNotCopiedThroughALink) {
  auto& ctx = core::LauncherContext::Instance();
  auto& gm = kit::GlobalManager::Instance();
  const std::string saved_dir = ctx.launcherDir;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vlm-skin-loader-" + std::to_string(std::random_device{}()));
  // Only the launcher folder is made; update/ is left for the loader to create.
  std::filesystem::create_directories(dir);
  ctx.launcherDir = dir.string();
  RegisterEmbeddedSkinPackage();
  std::ofstream(dir / "resources.zip", std::ios::binary)
      << vlm::testing::CraftZip({{"resources/marker.txt", "replacement", false, {}},
                                 {kMain, "<Window/>", false, {}}});

  std::string text;
  ASSERT_TRUE(LoadSkinPackage());
  EXPECT_TRUE(gm.ReadFile("resources/marker.txt", text)) << "ignored without update/";

  // Removes the working copy left by the first load so that a link can take its name.
  std::filesystem::remove(dir / "update" / "tmp_resources.zip");
  std::ofstream(dir / "outside.txt") << "outside, keep";
  // The link points at a file outside update/; a copy through it would overwrite that file.
  std::filesystem::create_symlink(dir / "outside.txt", dir / "update" / "tmp_resources.zip");
  ASSERT_TRUE(LoadSkinPackage());
  EXPECT_TRUE(gm.ReadFile("resources/marker.txt", text));
  // After loading, the name holds a regular file and no longer the link.
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "update" / "tmp_resources.zip"));
  std::ifstream in(dir / "outside.txt");
  std::getline(in, text);
  // The file the link pointed to still holds its original line.
  EXPECT_EQ(text, "outside, keep");

  gm.SetPackage(kit::SkinPackage::OpenZipMemory(EmbeddedSkinPackage()));
  ctx.launcherDir = saved_dir;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vlm::ui
