/*
 * Tests installing fonts into the folder chosen by VLM_FONT_DIR, and the in-process resource
 * registry. Fonts are copied byte for byte, replaced on reinstall and refused when the name could
 * leave that folder; resources are found only when both type and id match.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "platform_test_env.h"

namespace vlm::platform {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(FontsTest, InstallCopiesTheBytesAndUninstallRemovesThem) {
  // Zero, newline and carriage return bytes would expose a text-mode or string-terminated copy.
  const uint8_t bytes[] = {0x00, 0x01, 0x00, 0x00, 0xFF, 0x0A, 0x0D, 0x00};
  EXPECT_FALSE(IsFontInstalled("NotoSansJP.otf"));
  ASSERT_TRUE(InstallFont("NotoSansJP.otf", bytes));
  EXPECT_TRUE(IsFontInstalled("NotoSansJP.otf"));
  EXPECT_EQ(ReadAll(UserFontDir() + "/NotoSansJP.otf"),
            std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
  // A newer font replaces the old one.
  const uint8_t newer[] = {1, 2, 3};
  ASSERT_TRUE(InstallFont("NotoSansJP.otf", newer));
  EXPECT_EQ(ReadAll(UserFontDir() + "/NotoSansJP.otf"), "\x01\x02\x03");
  EXPECT_TRUE(UninstallFont("NotoSansJP.otf"));
  EXPECT_FALSE(IsFontInstalled("NotoSansJP.otf"));
  // Uninstalling a font that is no longer there still reports success.
  EXPECT_TRUE(UninstallFont("NotoSansJP.otf"));
}

TEST(FontsTest, NamesCannotLeaveTheFontFolder) {
  const uint8_t bytes[] = {1};
  for (const char* name : {"../evil.ttf", "sub/dir.ttf", "", ".."}) {
    EXPECT_FALSE(InstallFont(name, bytes)) << name;
    EXPECT_FALSE(IsFontInstalled(name)) << name;
  }
  // With the font folder at TestRoot()/fonts, "../evil.ttf" would have landed at this path.
  EXPECT_FALSE(std::filesystem::exists(test::TestRoot() + "/evil.ttf"));
}

TEST(ResourcesTest, RegisteredBytesAreFoundByTypeAndId) {
  // Static storage, since FindResource hands back a view whose data() is the registered array
  // itself.
  static const uint8_t skin[] = {'P', 'K', 3, 4};
  static const uint8_t font[] = {0, 1};
  RegisterResource("RESOURCES", 129, skin);
  RegisterResource("FONTS", 138, font);
  auto found = FindResource("RESOURCES", 129);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->data(), skin);
  EXPECT_EQ(found->size(), sizeof skin);
  EXPECT_EQ(FindResource("FONTS", 138)->size(), 2u);
  EXPECT_FALSE(FindResource("FONTS", 129).has_value());
  EXPECT_FALSE(FindResource("RESOURCES", 138).has_value());
}

}  // namespace
}  // namespace vlm::platform
