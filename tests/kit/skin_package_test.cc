#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kit/skin_package.h"

namespace vlm::kit {
namespace {

std::string MakeZip(const std::filesystem::path& file, const std::map<std::string, std::string>& entries) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(z, nullptr);
  for (const auto& [name, content] : entries) {
    // libzip keeps the buffer until zip_close.
    auto* copy = new std::string(content);
    zip_source_t* src = zip_source_buffer(z, copy->data(), copy->size(), 0);
    zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
  }
  zip_close(z);
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(SkinPackage, ReadsFromFileAndMemory) {
  auto dir = std::filesystem::temp_directory_path() / "vlm-skin-zip-test";
  std::filesystem::create_directories(dir);
  std::string bytes = MakeZip(dir / "p.zip", {{"resources/lang/en.ini", "STRING_A = a\n"},
                                              {"resources/themes/default/main/skin.xml", "<Window/>"}});
  auto fromFile = SkinPackage::OpenZipFile((dir / "p.zip").string());
  ASSERT_NE(fromFile, nullptr);
  auto fromMemory = SkinPackage::OpenZipMemory(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_NE(fromMemory, nullptr);
  bytes.assign(bytes.size(), '\0');  // the package keeps its own copy
  for (SkinPackage* p : {fromFile.get(), fromMemory.get()}) {
    std::string out;
    ASSERT_TRUE(p->Read("resources/lang/en.ini", out));
    EXPECT_EQ(out, "STRING_A = a\n");
    EXPECT_TRUE(p->Read("resources\\themes\\default\\main\\..\\main\\skin.xml", out));
    EXPECT_EQ(out, "<Window/>");
    EXPECT_FALSE(p->Read("resources/lang/ja.ini", out));
    EXPECT_FALSE(p->Exists("resources/lang/ja.ini"));
  }
  std::filesystem::remove_all(dir);
}

TEST(SkinPackage, RejectsWhatIsNotAZip) {
  std::string junk = "not a zip at all";
  EXPECT_EQ(SkinPackage::OpenZipMemory(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(junk.data()), junk.size())),
            nullptr);
  EXPECT_EQ(SkinPackage::OpenZipFile("/nonexistent/resources.zip"), nullptr);
}

TEST(SkinPackage, NormalizesPathsInsideTheArchive) {
  struct Case { const char* in; const char* out; };
  for (const Case& c : {Case{"main/../public/a.png", "public/a.png"}, Case{"a\\b\\c.png", "a/b/c.png"},
                        Case{"./a//b/./c", "a/b/c"}, Case{"../../etc/passwd", "etc/passwd"}, Case{"", ""}}) {
    EXPECT_EQ(NormalizePackagePath(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace vlm::kit
