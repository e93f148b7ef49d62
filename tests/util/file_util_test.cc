/*
 * Tests vlm::util's path string helpers, folder and file operations, program starting and disk
 * space queries. Each test works inside its own TempDir, and Touch builds the files it needs.
 * Several tests plant symlinks to a folder or file outside the tree; they check that the helpers
 * replace such links or refuse them, and that whatever a link points to stays exactly as it was.
 */
#include "util/file_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/platform.h"
#include "temp_dir.h"
#include "util/disk_space.h"

namespace vlm::util {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Missing parent folders are created first, so a case can name a deep path in a single call.
void Touch(const std::string& path, const std::string& text = "x") {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(PathTest, NormalizePath) {
  struct Case {
    const char* in;
    bool trailing;
    const char* out;
  };
  // Backslashes become slashes, runs of separators collapse, and the flag adds or strips one
  // trailing slash: "a\\\\//" with false gives "a", and "" with true gives "/".
  const Case cases[] = {
      {"a/b", true, "a/b/"},   {"a\\b", true, "a/b/"},    {"a\\b\\", true, "a/b/"},
      {"", true, "/"},         {"a\\", false, "a"},       {"a\\\\//", false, "a"},
      {"", false, ""},         {"C:\\x\\y", false, "C:/x/y"},
      {"/", false, "/"},  // the root stays the root
  };
  for (const auto& c : cases)
    EXPECT_EQ(NormalizePath(c.in, c.trailing), c.out) << c.in << " " << c.trailing;
}

TEST(PathTest, SplitPath) {
  struct Case {
    const char* in;
    bool ok;
    const char* folder;
    const char* name;
  };
  // The split is made at the last separator; a path whose only separator is the leading one, or
  // that has none, is refused. "a/" gives folder "a" with an empty name.
  const Case cases[] = {
      {"a\\b\\c.txt", true, "a/b", "c.txt"},
      {"a/b", true, "a", "b"},
      {"a/", true, "a", ""},
      {"/abs/file", true, "/abs", "file"},
      {"\\name", false, "", ""},
      {"/name", false, "", ""},
      {"name", false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    // Both outputs start as "unset", but they are compared only when the split succeeds.
    std::string folder = "unset", name = "unset";
    EXPECT_EQ(SplitPath(c.in, folder, name), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(folder, c.folder) << c.in;
      EXPECT_EQ(name, c.name) << c.in;
    }
  }
}

TEST(PathTest, JoinPath) {
  struct Case {
    const char* folder;
    const char* name;
    const char* out;
  };
  // Exactly one slash joins the parts: the folder's trailing and the name's leading separators
  // merge, and an empty folder leaves the name alone.
  const Case cases[] = {
      {"save", "EnvConfig.json", "save/EnvConfig.json"},
      {"save/", "EnvConfig.json", "save/EnvConfig.json"},
      {"save\\", "\\sub\\file", "save/sub/file"},
      {"", "file", "file"},
      {"/", "file", "/file"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.out) << c.folder;
}

TEST(SplitStringTest, Table) {
  struct Case {
    const char* text;
    const char* delimiters;
    Strings pieces;
  };
  // Empty pieces between adjacent delimiters are kept, but a trailing one is not: "a__b_" gives a,
  // "", b, and "_" gives a single empty piece. Empty text or an empty delimiter set gives no
  // pieces.
  const Case cases[] = {
      {"a__b_", "_", {"a", "", "b"}},
      {"10077_3_2", "_", {"10077", "3", "2"}},
      {"_lead", "_", {"", "lead"}},
      {"_", "_", {""}},
      {"plain", "_", {"plain"}},
      {"a,b;c", ",", {"a", "b;c"}},
      {"", "_", {}},
      {"abc", "", {}},
  };
  for (const auto& c : cases) {
    // The "stale" entry must be gone afterwards: the output is replaced, not appended to.
    Strings out = {"stale"};
    EXPECT_EQ(SplitString(c.text, c.delimiters, out), static_cast<int>(c.pieces.size())) << c.text;
    EXPECT_EQ(out, c.pieces) << c.text;
  }
}

TEST(FolderTest, MakeDirsCreatesEveryLevel) {
  test::TempDir tmp;
  EXPECT_TRUE(MakeDirs(tmp / "a\\b/c"));
  EXPECT_TRUE(DirExists(tmp / "a/b/c"));
  EXPECT_TRUE(MakeDirs(tmp / "a/b/c/"));  // already there
  EXPECT_FALSE(MakeDirs(""));
  std::string old = platform::CurrentDir();
  // The current folder is switched so that ".\\rel\\sub" resolves inside tmp; it is restored
  // before the file case.
  ASSERT_TRUE(platform::SetCurrentDir(tmp.path()));
  EXPECT_TRUE(MakeDirs(".\\rel\\sub"));
  EXPECT_TRUE(DirExists("rel/sub"));
  platform::SetCurrentDir(old);
  // A folder cannot be made below a file; that is reported, not hidden.
  Touch(tmp / "file");
  EXPECT_FALSE(MakeDirs(tmp / "file/sub"));
}

TEST(FolderTest, DeleteTreeRemovesEverythingButNotWhatLinksPointTo) {
  test::TempDir tmp;
  Touch(tmp / "outside/keep.txt");
  Touch(tmp / "tree/a.txt");
  Touch(tmp / "tree/sub/deeper/b.bin");
  Touch(tmp / "tree/readonly.txt");
  // The read-only file has to be removed all the same.
  chmod((tmp / "tree/readonly.txt").c_str(), 0444);
  // The directory link inside the tree must go without the deletion following it into outside/.
  fs::create_directory_symlink(tmp / "outside", tmp / "tree/sub/link");
  DeleteTree(tmp / "tree\\");
  EXPECT_FALSE(fs::exists(tmp / "tree"));
  EXPECT_TRUE(fs::exists(tmp / "outside/keep.txt"));
  DeleteTree(tmp / "missing");  // nothing to do, no failure
}

TEST(FolderTest, ListFilesRecursiveOrdersFilesBeforeSubfoldersAndExcludes) {
  test::TempDir tmp;
  // Excluded names apply at any depth, so m/cef is skipped as well as cef.
  for (const char* f : {"b.txt", "a.txt", "z/1.txt", "m/2.txt", "m/cef/skip.txt", "m/k/3.txt",
                        "cef/skip.txt", "update/x.txt"})
    Touch(tmp / f);
  Strings out = {"existing"};
  int n = ListFilesRecursive(tmp.path(), {"cef", "update"}, out);
  // Within each folder, files come first in name order, then subfolders in name order: a, b, m/2,
  // m/k/3, z/1. Results are appended after "existing", and the count covers only the new entries.
  std::string r = tmp.path() + "/";
  Strings expected = {"existing",        r + "a.txt", r + "b.txt", r + "m/2.txt",
                      r + "m/k/3.txt", r + "z/1.txt"};
  EXPECT_EQ(out, expected);
  EXPECT_EQ(n, 6);
  Strings none;
  EXPECT_EQ(ListFilesRecursive(tmp / "missing", {}, none), -1);
  EXPECT_TRUE(none.empty());
}

TEST(FolderTest, ListSubdirsGivesNamesOnly) {
  test::TempDir tmp;
  Touch(tmp / "file.txt");
  fs::create_directories(tmp / "2.0_1_0");
  fs::create_directories(tmp / "1.0_0_9/inner");
  Strings out = {"stale"};
  // Only direct subfolders are listed, by name and sorted; the file and 1.0_0_9/inner are left
  // out.
  EXPECT_EQ(ListSubdirs(tmp.path(), out), 2);
  EXPECT_EQ(out, (Strings{"1.0_0_9", "2.0_1_0"}));
  EXPECT_EQ(ListSubdirs(tmp / "missing", out), -1);
  // A missing folder gives -1 and leaves the output cleared.
  EXPECT_TRUE(out.empty());
}

TEST(FileTest, WholeFilesAreBinaryExact) {
  test::TempDir tmp;
  // The explicit length keeps the embedded NUL, so the data is 15 bytes including CR LF.
  const std::string data("line\r\nnext\0nul\n", 15);
  ASSERT_TRUE(WriteStringToFile(tmp / "f.bin", data));
  std::string back;
  ASSERT_TRUE(ReadFileToString(tmp / "f.bin", back));
  EXPECT_EQ(back, data);
  EXPECT_EQ(FileSize(tmp / "f.bin"), 15);
  ASSERT_TRUE(WriteStringToFile(tmp / "f.bin", "short"));  // truncates
  ASSERT_TRUE(ReadFileToString(tmp / "f.bin", back));
  EXPECT_EQ(back, "short");
  back = "untouched";
  EXPECT_FALSE(ReadFileToString(tmp / "missing", back));
  EXPECT_FALSE(ReadFileToString(tmp.path(), back));
  // Failed reads of a missing file or a folder leave the output as it was.
  EXPECT_EQ(back, "untouched");
  EXPECT_FALSE(WriteStringToFile(tmp / "no/such/folder/f", "x"));
  EXPECT_EQ(FileSize(tmp / "missing"), -1);
  EXPECT_EQ(FileSize(tmp.path()), -1);
}

TEST(FileTest, AtomicWriteReplacesAndLeavesNoTemporaries) {
  test::TempDir tmp;
  Touch(tmp / "settings.json", "old");
  ASSERT_TRUE(WriteFileAtomic(tmp / "settings.json", "new content"));
  std::string back;
  ASSERT_TRUE(ReadFileToString(tmp / "settings.json", back));
  EXPECT_EQ(back, "new content");
  int entries = 0;
  // Exactly one entry means the write left no temporary file beside the target.
  for (auto& e : fs::directory_iterator(tmp.path())) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
  EXPECT_FALSE(WriteFileAtomic(tmp / "no/such/folder/f", "x"));
}

TEST(FileTest, ExistsMoveCopyRemove) {
  test::TempDir tmp;
  Touch(tmp / "a", "A");
  Touch(tmp / "b", "B");
  EXPECT_TRUE(FileExists(tmp / "a"));
  EXPECT_FALSE(FileExists(tmp.path()));
  EXPECT_TRUE(DirExists(tmp.path()));
  EXPECT_FALSE(DirExists(tmp / "a"));
  EXPECT_TRUE(CopyFile(tmp / "a", tmp / "c"));
  // MoveFile replaces an existing target; b then holds "A".
  EXPECT_TRUE(MoveFile(tmp / "a", tmp / "b"));  // over an existing target
  std::string back;
  ASSERT_TRUE(ReadFileToString(tmp / "b", back));
  EXPECT_EQ(back, "A");
  EXPECT_FALSE(FileExists(tmp / "a"));
  // a has already been moved away, so both the move and the copy fail.
  EXPECT_FALSE(MoveFile(tmp / "a", tmp / "d"));
  EXPECT_FALSE(CopyFile(tmp / "a", tmp / "d"));
  EXPECT_TRUE(RemoveFile(tmp / "c"));
  EXPECT_FALSE(RemoveFile(tmp / "c"));
  // A folder is not a file: RemoveFile refuses it and the folder stays.
  EXPECT_FALSE(RemoveFile(tmp.path()));
  EXPECT_TRUE(DirExists(tmp.path()));
}

// Links planted in a folder of ours: at a folder level, at a copy's target, at a copy's
// source and at the copy's own temporary name. Whatever they point to stays untouched.
TEST(FileTest, PlantedLinksAreReplacedNeverFollowed) {
  struct Case {
    const char* name;
    const char* link;       // below root, pointing to the outside folder or file
    bool toFolder;          // the link points to the outside folder, else to the file
    const char* makeBelow;  // then: MakeDirsBelow(root, root/makeBelow), if set
    const char* copyFrom;   // then: CopyFile(root/copyFrom, root/copyTo), if set
    const char* copyTo;
    bool succeeds;
  };
  // Each case plants one link, then runs MakeDirsBelow, CopyFile, or both; the copy runs only if
  // the folder step succeeded.
  const Case cases[] = {
      {"the staging folder itself", "update", true, "update/KORV_Data", nullptr, nullptr, true},
      {"a sub-folder", "game/KORV_Data", true, "game/KORV_Data/mid", nullptr, nullptr, true},
      {"the last level", "game/save", true, "game/save", nullptr, nullptr, true},
      {"a copy's target", "game/save/gid.txt", false, nullptr, "mine.txt", "game/save/gid.txt",
       true},
      {"a copy's temporary name", "game/save/gid.txt.vlm-copy", false, nullptr, "mine.txt",
       "game/save/gid.txt", true},
      {"a copy's target folder", "game/save", true, "game/save", "mine.txt",
       "game/save/TransToGame", true},
      // Reading through a link would hand over whatever it points to.
      {"a copy's source", "update/staged.bin", false, nullptr, "update/staged.bin", "game/x.bin",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    const std::string root = tmp / "root";
    Touch(tmp / "outside/keep.txt", "keep");
    Touch(root + "/mine.txt", "mine");
    fs::create_directories(root + "/game/save");
    fs::create_directories(root + "/update");
    const fs::path link = root + "/" + c.link;
    // An existing folder or file at the link's name is removed first, because symlink creation
    // fails if the name is taken.
    fs::remove_all(link);
    fs::create_directories(link.parent_path());
    if (c.toFolder)
      fs::create_directory_symlink(tmp / "outside", link);
    else
      fs::create_symlink(tmp / "outside/keep.txt", link);

    bool ok = true;
    if (c.makeBelow) {
      ok = MakeDirsBelow(root, root + "/" + c.makeBelow);
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(root + "/" + c.makeBelow)));
      // Every level from the root down is a real folder now.
      for (fs::path p = root + "/" + c.makeBelow; p != fs::path(root); p = p.parent_path())
        EXPECT_FALSE(fs::is_symlink(p)) << p;
    }
    if (c.copyFrom) {
      ok = ok && CopyFile(root + "/" + c.copyFrom, root + "/" + c.copyTo);
      if (ok) {
        std::string copied;
        EXPECT_TRUE(ReadFileToString(root + "/" + c.copyTo, copied));
        EXPECT_EQ(copied, "mine");
        EXPECT_FALSE(fs::is_symlink(root + "/" + c.copyTo));
        // No file is left under the copy's temporary name, whether the copy succeeded or the name
        // held a link.
        EXPECT_FALSE(fs::exists(root + "/" + c.copyTo + ".vlm-copy"));
      } else {
        // A refused copy creates nothing at the target.
        EXPECT_FALSE(fs::exists(root + "/" + c.copyTo));
      }
    }
    EXPECT_EQ(ok, c.succeeds);
    // Outside: the same one file with the same bytes.
    int entries = 0;
    // Exactly one entry in outside/ shows that nothing was written or created through a link.
    for (auto& e : fs::directory_iterator(tmp / "outside")) (void)e, ++entries;
    EXPECT_EQ(entries, 1);
    std::string kept;
    EXPECT_TRUE(ReadFileToString(tmp / "outside/keep.txt", kept));
    EXPECT_EQ(kept, "keep");
  }
}

TEST(FolderTest, RemoveFileBelowTakesEmptiedFoldersButNothingThroughALink) {
  test::TempDir dir;
  const std::string root = dir / "game", outside = dir / "outside";
  Touch(root + "/a/b/gone.bin");
  Touch(root + "/a/kept.txt");
  Touch(root + "/c/d/gone.bin");
  Touch(outside + "/gone.bin");
  fs::create_directory_symlink(outside, root + "/link");
  fs::create_directories(root + "/e");
  struct Case {
    const char* name;
    bool result;
    std::vector<const char*> gone, kept;
  };
  // The cases run in order on one shared tree. The {""} entry checks that the root itself
  // survives. "missing/none.bin" counts as success because there was nothing to remove.
  const Case cases[] = {
      // The emptied folder goes; its parent keeps the player's file and stays.
      {"a/b/gone.bin", true, {"a/b"}, {"a/kept.txt"}},
      // Every emptied level goes, up to the root and not the root.
      {"c/d/gone.bin", true, {"c"}, {""}},
      // Through a link: nothing goes, neither there nor where it points.
      {"link/gone.bin", false, {}, {"link"}},
      {"missing/none.bin", true, {}, {}},
      // A folder under the file's name is not a file.
      {"e", false, {}, {"e"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemoveFileBelow(root, c.name), c.result) << c.name;
    // On success the file is gone as well, besides the folders listed for the case.
    if (c.result) EXPECT_FALSE(FileExists(root + "/" + c.name)) << c.name;
    for (const char* gone : c.gone) EXPECT_FALSE(fs::exists(root + "/" + gone)) << c.name;
    for (const char* kept : c.kept) EXPECT_TRUE(fs::exists(root + "/" + kept)) << c.name;
  }
  // Removing link/gone.bin must not reach the file the link points to.
  EXPECT_TRUE(FileExists(outside + "/gone.bin"));
}

TEST(FolderTest, MakeDirsBelowStaysBelowItsRoot) {
  test::TempDir tmp;
  Touch(tmp / "root/file");
  EXPECT_TRUE(MakeDirsBelow(tmp / "root", tmp / "root/a/b"));
  EXPECT_TRUE(DirExists(tmp / "root/a/b"));
  // A target outside the root is refused before anything is created.
  EXPECT_FALSE(MakeDirsBelow(tmp / "root", tmp / "elsewhere/a"));
  EXPECT_FALSE(DirExists(tmp / "elsewhere"));
  EXPECT_FALSE(MakeDirsBelow(tmp / "root", tmp / "root/file/sub"));  // a file is no folder
  EXPECT_FALSE(MakeDirsBelow("", tmp / "root/a"));
  // The root itself is the user's choice and may be a link.
  fs::create_directory_symlink(tmp / "root", tmp / "alias");
  // Only the levels below the root are checked, so a root that is a link is accepted and the
  // folder appears at the link's destination.
  EXPECT_TRUE(MakeDirsBelow(tmp / "alias", tmp / "alias/c"));
  EXPECT_TRUE(DirExists(tmp / "root/c"));
}

TEST(ProgramTest, RunProgramSplitsParametersAndUsesTheWorkingFolder) {
  test::TempDir tmp;
  // The parameter string is split with quote handling, so sh gets "-c" and `pwd > "out file"` as
  // separate arguments, and the space inside the name survives.
  RunProgram("/bin/sh", "-c \"pwd > \\\"out file\\\"\"", tmp.path());
  std::string back;
  // The program runs on its own, so the test polls every 5 ms for up to 20 seconds.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The shell makes the file before it writes the line: wait for the whole line.
  while ((!ReadFileToString(tmp / "out file", back) || back.empty() || back.back() != '\n') &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The expected line is the canonical form of the working folder.
  EXPECT_EQ(back, fs::canonical(tmp.path()).string() + "\n");
  RunProgram("", "ignored", tmp.path());  // nothing to start, nothing happens
}

TEST(DiskTest, SpaceOfAFolderAndOfPathsWithoutAVolume) {
  test::TempDir tmp;
  uint64_t total = 0, free = 0;
  // A path that does not exist yet still gives the space of the volume that would hold it.
  ASSERT_TRUE(DiskSpace(tmp / "not/created/yet", total, free));
  EXPECT_GT(total, 0u);
  EXPECT_LE(free, total);
  EXPECT_FALSE(DriveLetter(tmp.path()).empty());
  // A UNC-style share path and an empty path both fail; the share path has no drive letter.
  EXPECT_FALSE(DiskSpace("\\\\server\\share\\x", total, free));
  EXPECT_FALSE(DiskSpace("", total, free));
  EXPECT_EQ(DriveLetter("\\\\server\\share\\x"), "");
}

}  // namespace
}  // namespace vlm::util
