// The packaging modes run through the real launcher executable.
#include <json/json.h>

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "util/file_util.h"

namespace vlm::core {
namespace {

#ifdef VLM_LAUNCHER_BIN

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Each test gets its own temporary folder holding a copy of the real launcher binary, named
// "launcher", and runs it with a packaging argument instead of a normal start.
class MakeVersionE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copy sits at the top of the folder, so it is itself one of the files the launcher map
    // must list.
    fs::copy_file(VLM_LAUNCHER_BIN, dir_.Path("launcher"));
    // Runtime, autostart and font folders point into the temporary folder and both display
    // variables are empty, so a run cannot reach the user's session, and ExpectNoInstanceTraces
    // can inspect "run".
    env_ = {{"VLM_RUNTIME_DIR", dir_.Path("run")},
            {"VLM_AUTOSTART_DIR", dir_.Path("autostart")},
            {"VLM_FONT_DIR", dir_.Path("fonts")},
            {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""}};
  }

  // What JsonCpp's styled writer gives for the map of `names` in the folder.
  std::string Expected(const std::vector<std::string>& names, const std::string& version) {
    // Builds the expected map with JsonCpp itself, so only the listed names, their MD5 and byte
    // size, and the version are compared. Object keys come out sorted, so the order of `names`
    // does not matter.
    Json::Value root;
    // Set to an empty object first, so a folder with no listed files still prints "list" as {} and
    // not null.
    root["list"] = Json::Value(Json::objectValue);
    for (const std::string& name : names) {
      std::string content = dir_.Read(name);
      root["list"][name]["md5"] = util::Md5OfString(content);
      root["list"][name]["size"] = Json::Int64(content.size());
    }
    root["version"] = version;
    std::ostringstream out;
    Json::StyledStreamWriter("\t").write(out, root);
    return out.str();
  }

  // Neither a window nor the single-instance lock may come into being.
  void ExpectNoInstanceTraces() {
    // A missing "run" folder and an empty one both show that no lock or window marker was made.
    bool empty = !fs::exists(dir_.Path("run")) || fs::is_empty(dir_.Path("run"));
    EXPECT_TRUE(empty) << "runtime folder used";
    EXPECT_FALSE(fs::exists(dir_.Path("save")));
  }

  test::TempDir dir_;
  std::map<std::string, std::string> env_;
};

TEST_F(MakeVersionE2ETest, MakeVersionWritesTheLauncherMap) {
  dir_.Write("resources.zip", "PK zip bytes");
  dir_.Write("SourceHanSansCNRegular.ttf", "regular font");
  dir_.Write("LomaB.ttf", "bold font");
  dir_.Write("cef/a/b.bin", std::string(100000, 'x'));
  auto [code, out] = test::RunProcess(dir_.Path("launcher"), {"make_version", "1.2.3"}, env_, 60s);
  EXPECT_EQ(code, 0) << out;
  // The 100000-byte file below "cef" is listed with its folder prefix.
  EXPECT_EQ(dir_.Read("launcher_version_map.txt"),
            Expected({"LomaB.ttf", "SourceHanSansCNRegular.ttf", "cef/a/b.bin", "launcher",
                      "resources.zip"},
                     "1.2.3"));
  ExpectNoInstanceTraces();
}

TEST_F(MakeVersionE2ETest, AnEmptyVersionWritesOnePointZero) {
  // The empty argument is still passed, so the version falls back to "1.0.0" and only the launcher
  // copy is listed.
  auto [code, out] = test::RunProcess(dir_.Path("launcher"), {"make_version", ""}, env_, 60s);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(dir_.Read("launcher_version_map.txt"), Expected({"launcher"}, "1.0.0"));
}

TEST_F(MakeVersionE2ETest, MakeDependenceVersionWritesTheDependenceMap) {
  dir_.Write("dependence/x.dll", "x");
  dir_.Write("dependence/sub/y.dll", "y");
  auto [code, out] =
      test::RunProcess(dir_.Path("launcher"), {"make_dependence_version", "3.1.4"}, env_, 60s);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(dir_.Read("dependence_version_map.txt"),
            Expected({"dependence/sub/y.dll", "dependence/x.dll"}, "3.1.4"));
  // The dependence mode writes only its own map.
  EXPECT_FALSE(fs::exists(dir_.Path("launcher_version_map.txt")));
  ExpectNoInstanceTraces();
}

#endif  // VLM_LAUNCHER_BIN

}  // namespace
}  // namespace vlm::core
