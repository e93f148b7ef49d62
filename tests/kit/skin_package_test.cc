/*
 * Tests opening skin packages from zip archives, on disk or in memory, and reading entries by
 * normalised paths. MakeZip writes honest archives with libzip, while CraftZip builds archives
 * whose stated sizes can be set freely. Packages whose sizes claim too much, or whose data
 * inflates past a cap, must fail to open at all, whether read from a file or from memory. The last
 * test checks how paths inside a package are normalised on their own.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "kit/skin_package.h"
#include "support/crafted_zip.h"

namespace vlm::kit {
namespace {

// Writes the entries to file with libzip, then reads the finished archive back, so a test gets
// both a path and bytes.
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
  // zip_close is what writes the archive, so the file can only be read back after it.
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
    // Backslashes and a ".." step inside the path still reach the same entry.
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

// A replacement skin comes from a server: sizes its directory claims must never size a
// buffer, and a bomb must not fill memory. Such a package is refused as a whole.
TEST(SkinPackage, RefusesArchivesWhoseSizesCannotBeTrusted) {
  using vlm::testing::CraftedEntry;
  const std::string zeros(20 << 20, '\0');  // deflates to ~20 KB
  const std::string chunk(14 << 20, '\0');
  struct Case {
    const char* what;
    // Going by the cases, the last field of an entry is the size its crafted directory claims, and
    // it is left empty ({}) where the sizes are honest.
    std::vector<CraftedEntry> entries;
  };
  const Case cases[] = {
      {"directory claims 2^50 bytes", {{"resources/lang/en.ini", "STRING_A = a\n", false, uint64_t(1) << 50}}},
      {"directory claims 0xFFFFFFF0 bytes", {{"resources/lang/en.ini", "STRING_A = a\n", false, 0xFFFFFFF0u}}},
      {"deflated claim beyond what deflate can expand", {{"a.xml", std::string(1000, 'x'), true, 0xFFFFFFF0u}}},
      {"stored entry claiming more than it holds", {{"a.xml", "abc", false, 4000}}},
      {"one entry bombing past the entry cap", {{"resources/themes/default/main/bg.png", zeros, true, {}}}},
      {"entries bombing past the total cap",
       {{"a", chunk, true, {}}, {"b", chunk, true, {}}, {"c", chunk, true, {}}, {"d", chunk, true, {}}, {"e", chunk, true, {}}}},
  };
  // A random suffix keeps runs that happen at the same time from sharing one directory.
  auto dir = std::filesystem::temp_directory_path() / ("vlm-skin-crafted-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  for (const Case& c : cases) {
    const std::string bytes = vlm::testing::CraftZip(c.entries);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before OpenZipFile reads it.
    std::ofstream(dir / "resources.zip", std::ios::binary) << bytes;
    EXPECT_EQ(SkinPackage::OpenZipFile((dir / "resources.zip").string()), nullptr) << c.what;
    EXPECT_EQ(SkinPackage::OpenZipMemory(std::span<const uint8_t>(
                  reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())),
              nullptr)
        << c.what;
  }
  // The same writer with honest sizes makes a package that reads.
  const std::string good = vlm::testing::CraftZip(
      {{"resources/lang/en.ini", "STRING_A = a\n", false, {}}, {"b.xml", std::string(5000, 'b'), true, {}}});
  // 5000 deflated bytes read back whole, so the caps do not refuse ordinary entries.
  auto package = SkinPackage::OpenZipMemory(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(good.data()), good.size()));
  ASSERT_NE(package, nullptr);
  std::string out;
  EXPECT_TRUE(package->Read("b.xml", out));
  EXPECT_EQ(out, std::string(5000, 'b'));
  std::filesystem::remove_all(dir);
}

TEST(SkinPackage, NormalizesPathsInsideTheArchive) {
  struct Case { const char* in; const char* out; };
  // Backslashes become slashes, "." and empty segments go, ".." removes the segment before it, and
  // leading ".." steps are dropped so no path climbs above the package root; an empty path stays
  // empty.
  for (const Case& c : {Case{"main/../public/a.png", "public/a.png"}, Case{"a\\b\\c.png", "a/b/c.png"},
                        Case{"./a//b/./c", "a/b/c"}, Case{"../../etc/passwd", "etc/passwd"}, Case{"", ""}}) {
    EXPECT_EQ(NormalizePackagePath(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace vlm::kit
