// Opens below a folder of ours with links planted at every place a writer meets: the
// folder levels and the name. What the links point to stays untouched, whatever the mode.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/platform.h"

namespace vlm::platform {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

class FilesBelowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = fs::temp_directory_path() /
           ("vlm-below-" + std::to_string(std::hash<std::string>{}(
                               ::testing::UnitTest::GetInstance()->current_test_info()->name())));
    fs::remove_all(tmp_);
    root_ = tmp_ / "root";
    fs::create_directories(root_);
    Write(tmp_ / "outside" / "keep.txt", "keep");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }
  // False when this system (or its emulation) cannot make links.
  bool Plant(const std::string& at, bool toFolder) {
    const fs::path link = root_ / at;
    fs::create_directories(link.parent_path());
    std::error_code ec;
    if (toFolder)
      fs::create_directory_symlink(tmp_ / "outside", link, ec);
    else
      fs::create_symlink(tmp_ / "outside" / "keep.txt", link, ec);
    return !ec;
  }
  void ExpectOutsideUntouched() {
    int entries = 0;
    for (auto& e : fs::directory_iterator(tmp_ / "outside")) (void)e, ++entries;
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(Read(tmp_ / "outside" / "keep.txt"), "keep");
  }
  std::string R() const { return root_.string(); }
  std::string P(const std::string& rel) const { return (root_ / rel).string(); }

  fs::path tmp_, root_;
};

TEST_F(FilesBelowTest, WritersReplaceLinksAndReadersRefuseThem) {
  struct Case {
    const char* name;
    const char* link;  // planted below the root
    bool toFolder;
    BelowMode mode;
    const char* open;  // below the root
    bool opens;
  };
  const Case cases[] = {
      {"a folder level, fresh", "a", true, BelowMode::kFresh, "a/b/f.txt", true},
      {"the last level, append", "a/b", true, BelowMode::kAppend, "a/b/f.txt", true},
      {"the name, fresh", "a/f.txt", false, BelowMode::kFresh, "a/f.txt", true},
      {"the name, append", "f.txt", false, BelowMode::kAppend, "f.txt", true},
      {"the name, in place", "f.txt", false, BelowMode::kInPlace, "f.txt", true},
      // Reading through a link would hand over whatever it points to.
      {"a folder level, read", "a", true, BelowMode::kRead, "a/keep.txt", false},
      {"the name, read", "f.txt", false, BelowMode::kRead, "f.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    fs::create_directories(root_);
    if (!Plant(c.link, c.toFolder)) GTEST_SKIP() << "links cannot be made here";
    std::FILE* f = OpenBelow(R(), P(c.open), c.mode);
    EXPECT_EQ(f != nullptr, c.opens);
    if (f) {
      if (c.mode != BelowMode::kRead) {
        EXPECT_GE(std::fputs("ours", f), 0);
      }
      std::fclose(f);
      EXPECT_EQ(Read(root_ / c.open), "ours");
      for (fs::path p = root_ / c.open; p != root_; p = p.parent_path())
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(p))) << p;
    }
    ExpectOutsideUntouched();
  }
}

TEST_F(FilesBelowTest, ModesFoldersAndRenames) {
  // Folders are made on the way; fresh empties, append adds, in place keeps.
  std::FILE* f = OpenBelow(R(), P("x/y/z.txt"), BelowMode::kFresh);
  ASSERT_NE(f, nullptr);
  std::fputs("one", f);
  std::fclose(f);
  f = OpenBelow(R(), P("x/y/z.txt"), BelowMode::kAppend);
  ASSERT_NE(f, nullptr);
  std::fputs("two", f);
  std::fclose(f);
  EXPECT_EQ(Read(root_ / "x/y/z.txt"), "onetwo");
  f = OpenBelow(R(), P("x/y/z.txt"), BelowMode::kInPlace);
  ASSERT_NE(f, nullptr);
  std::fputs("ON", f);
  std::fclose(f);
  EXPECT_EQ(Read(root_ / "x/y/z.txt"), "ONetwo");
  f = OpenBelow(R(), P("x/y/z.txt"), BelowMode::kFresh);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(Read(root_ / "x/y/z.txt"), "");
  EXPECT_EQ(OpenBelow(R(), P("x/missing.txt"), BelowMode::kRead), nullptr);
  // Nothing outside the root, nothing that climbs out of it.
  EXPECT_EQ(OpenBelow(R(), (tmp_ / "elsewhere.txt").string(), BelowMode::kFresh), nullptr);
  EXPECT_EQ(OpenBelow(R(), P("x/../../escape.txt"), BelowMode::kFresh), nullptr);
  EXPECT_FALSE(fs::exists(tmp_ / "escape.txt"));
  EXPECT_FALSE(fs::exists(tmp_ / "elsewhere.txt"));
  // A file is no folder.
  EXPECT_FALSE(MakeFoldersBelow(R(), P("x/y/z.txt/sub")));
  EXPECT_TRUE(MakeFoldersBelow(R(), P("m/n")));
  EXPECT_TRUE(fs::is_directory(root_ / "m/n"));

  // Renames into folders of ours, replacing what is there; a link does not move.
  Write(root_ / "staged.bin", "new");
  Write(root_ / "game/KORV", "old");
  EXPECT_TRUE(RenameBelow(R(), P("staged.bin"), R(), P("game/KORV")));
  EXPECT_EQ(Read(root_ / "game/KORV"), "new");
  EXPECT_FALSE(fs::exists(root_ / "staged.bin"));
  Write(root_ / "staged2.bin", "newer");
  if (Plant("game2", true)) {
    EXPECT_TRUE(RenameBelow(R(), P("staged2.bin"), R(), P("game2/KORV")));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(root_ / "game2")));
    EXPECT_EQ(Read(root_ / "game2/KORV"), "newer");
    ASSERT_TRUE(Plant("link.bin", false));
    EXPECT_FALSE(RenameBelow(R(), P("link.bin"), R(), P("game/KORV")));
    EXPECT_EQ(Read(root_ / "game/KORV"), "new");
    ExpectOutsideUntouched();
  }
}

}  // namespace
}  // namespace vlm::platform
