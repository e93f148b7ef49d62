// Installing and updating a generated game through the real pipeline: vlm-headless
// against nginx, with the releases vlm-publish made.

#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "e2e_fixture.h"
#include "pipeline/apply_update_state.h"
#include "testkit/test_data.h"
#include "util/file_util.h"

namespace vlm::pipeline::test {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::string text;
  util::ReadFileToString(path, text);
  return text;
}

TEST_F(PipelineE2E, FreshInstallMatchesTheReleaseMap) {
  StartServer();
  PublishGate("A");
  auto [code, output] = RunHeadless({"--install"});
  ASSERT_EQ(code, 0) << output;
  EXPECT_NE(output.find("[game] Downloading"), std::string::npos) << output;
  ExpectMatchesMap(gameDir(), data_->mapA);
  // The received map is promoted and the markers of an update in progress are gone.
  EXPECT_EQ(ReadFile(gameDir() + "/version_map.txt"),
            ReadFile(data_->Path("www/A/version_map.txt")));
  EXPECT_FALSE(fs::exists(gameDir() + "/tmp_version_map.txt"));
  EXPECT_FALSE(fs::exists(updateDir() + "/apply_list.txt"));
  // The client's copy of an aliased file is made beside it.
  EXPECT_EQ(testkit::Md5HexOfFile(gameDir() + "/KORV_Data/Resources/unity default resources"),
            data_->mapA.at("KORV_Data/Resources/unity_default_resources").md5);
  // Every byte of the large files came over once: one request per 32 MiB segment.
  int bigRequests = 0;
  for (const auto& request : server_->Requests())
    if (request.uri == "/A/KORV_Data/big/big0.assets") ++bigRequests;
  EXPECT_EQ(bigRequests, 3);

  // A second run finds nothing to do and fetches no file.
  const size_t before = server_->Requests().size();
  auto [again, againOutput] = RunHeadless({"--update"});
  ASSERT_EQ(again, 0) << againOutput;
  for (size_t i = before; i < server_->Requests().size(); ++i)
    EXPECT_EQ(server_->Requests()[i].uri.find("/A/KORV_Data/"), std::string::npos);

  // A repair measures every file and fetches exactly the damaged and the missing one.
  const std::string damaged = "KORV_Data/level3/s10.bin", missing = "KORV_Data/mid/m4.bin";
  { std::ofstream(gameDir() + "/" + damaged, std::ios::binary | std::ios::app) << "junk"; }
  fs::remove(gameDir() + "/" + missing);
  const size_t beforeRepair = server_->Requests().size();
  auto [repaired, repairOutput] = RunHeadless({"--repair"});
  ASSERT_EQ(repaired, 0) << repairOutput;
  ExpectMatchesMap(gameDir(), data_->mapA);
  std::set<std::string> fetched;
  const auto requests = server_->Requests();
  for (size_t i = beforeRepair; i < requests.size(); ++i) {
    if (requests[i].uri.rfind("/A/KORV_Data/", 0) == 0) fetched.insert(requests[i].uri);
  }
  EXPECT_EQ(fetched, (std::set<std::string>{"/A/" + damaged, "/A/" + missing}));
}

TEST_F(PipelineE2E, LauncherPassAppliesItsFilesAndStagesFontsAndRuntime) {
  StartServer();
  const std::string release = dir_.Path("launcherRelease");
  fs::create_directories(release + "/notes");
  fs::create_directories(release + "/cef");
  std::ofstream(release + "/notes/readme.txt") << "notes 1.0.1";
  std::ofstream(release + "/LomaB.ttf") << "font bytes";
  std::ofstream(release + "/cef/libcef.so") << "runtime bytes";
  auto [published, publishOutput] = vlm::test::RunProcess(
      Publish(), {"release", "--launcher", "--new", release, "--version", "1.0.1", "-o",
                  wwwDir() + "/launcher-cdn"});
  ASSERT_EQ(published, 0) << publishOutput;
  PublishGate("launcher-cdn");

  // The restart question the staged files raise is answered no: the launcher goes on.
  auto [code, output] = vlm::test::RunProcess(
      VLM_HEADLESS_BIN, {"--dir", launcherDir(), "--no"}, Env(), std::chrono::seconds(60));
  ASSERT_EQ(code, 0) << output;
  EXPECT_NE(output.find("[launcher] version 1.0.1 is current"), std::string::npos) << output;
  EXPECT_EQ(ReadFile(launcherDir() + "/notes/readme.txt"), "notes 1.0.1");
  EXPECT_EQ(ReadFile(launcherDir() + "/launcher_version_map.txt"),
            ReadFile(wwwDir() + "/launcher-cdn/launcher_version_map.txt"));
  // Fonts and runtime wait in the update folder for the hand-off at exit.
  EXPECT_FALSE(fs::exists(launcherDir() + "/LomaB.ttf"));
  EXPECT_EQ(ReadFile(updateDir() + "/LomaB.ttf"), "font bytes");
  EXPECT_NE(ReadFile(updateDir() + "/font_update.txt").find("\"LomaB.ttf\""), std::string::npos);
  EXPECT_NE(ReadFile(updateDir() + "/cef_update.txt").find("\"cef/libcef.so\""),
            std::string::npos);
}

struct UpdateCase {
  const char* name;
  const char* release;
  std::vector<std::string> gateArgs;
  const char* patchSuffix;  // fetched patch files end with it; nullptr: whole files only
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

class UpdateE2E : public PipelineE2E, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateE2E, EndsByteIdenticalToTheNewVersion) {
  const UpdateCase& c = GetParam();
  StartServer();
  PublishGate("A");
  auto [installed, installOutput] = RunHeadless({"--install"});
  ASSERT_EQ(installed, 0) << installOutput;
  const size_t installRequests = server_->Requests().size();
  // The player's own files, beside the game's and in a folder of its own.
  const std::vector<std::string> players = {"KORV_Data/level2/notes.txt", "saves/slot1.sav"};
  for (const std::string& name : players) {
    fs::create_directories(fs::path(gameDir() + "/" + name).parent_path());
    std::ofstream(gameDir() + "/" + name) << "mine";
  }

  std::vector<std::string> gateArgs = c.gateArgs;
  for (std::string& arg : gateArgs) {
    if (arg == "@map") arg = data_->Path(std::string("www/") + c.release + "/version_map.txt");
  }
  PublishGate(c.release, gateArgs);
  auto [code, output] = RunHeadless({"--update"});
  ASSERT_EQ(code, 0) << output;
  ExpectMatchesMap(gameDir(), data_->mapB);
  EXPECT_EQ(ReadFile(gameDir() + "/version_map.txt"),
            ReadFile(data_->Path(std::string("www/") + c.release + "/version_map.txt")));
  EXPECT_EQ(testkit::Md5HexOfFile(gameDir() + "/KORV_Data/Resources/unity default resources"),
            data_->mapB.at("KORV_Data/Resources/unity_default_resources").md5);
  // Files the new map drops are gone; files no map listed stay.
  int dropped = 0;
  for (const auto& [name, entry] : data_->mapA) {
    if (data_->mapB.count(name)) continue;
    EXPECT_FALSE(fs::exists(gameDir() + "/" + name)) << name;
    ++dropped;
  }
  EXPECT_GT(dropped, 0);
  for (const std::string& name : players) EXPECT_EQ(ReadFile(gameDir() + "/" + name), "mine");
  // No patch is left behind, and no file of the update folder either.
  for (auto it = fs::recursive_directory_iterator(updateDir());
       it != fs::recursive_directory_iterator(); ++it) {
    EXPECT_FALSE(it->is_regular_file()) << it->path();
  }

  std::set<std::string> fetched;
  const auto requests = server_->Requests();
  for (size_t i = installRequests; i < requests.size(); ++i) fetched.insert(requests[i].uri);
  const std::string base = std::string("/") + c.release + "/";
  const std::string patchDir = base + "patchs/" + kVersionA + "/";
  for (const auto& [name, entry] : data_->mapB) {
    auto before = data_->mapA.find(name);
    const bool changed = before == data_->mapA.end() || before->second.md5 != entry.md5;
    const bool patched = c.patchSuffix && before != data_->mapA.end() && changed &&
                         entry.size <= 8 * 1024 * 1024;
    EXPECT_EQ(fetched.count(base + name) != 0, changed && !patched) << name;
    if (c.patchSuffix)
      EXPECT_EQ(fetched.count(patchDir + name + c.patchSuffix) != 0, patched) << name;
  }
}

// A run that ends while it removes what version B dropped leaves B's map live and the
// names in the apply list, some files removed and some not: the disk as a SIGKILL there
// leaves it. The next run removes the rest, and only those.
TEST_F(PipelineE2E, FilesDroppedByANewVersionGoAlsoAfterAnEndPartWayThroughTheRemovals) {
  StartServer();
  PublishGate("Bp");
  auto [installed, installOutput] = RunHeadless({"--install"});
  ASSERT_EQ(installed, 0) << installOutput;
  std::vector<std::string> dropped;
  for (const auto& [name, entry] : data_->mapA)
    if (!data_->mapB.count(name)) dropped.push_back(name);
  ASSERT_GE(dropped.size(), 2u);
  // Half of them are still there, with a file of the player's beside one of them and an
  // otherwise empty folder that only a dropped file kept.
  for (size_t i = 0; i < dropped.size(); i += 2)
    fs::copy_file(data_->Path("gameA/" + dropped[i]), gameDir() + "/" + dropped[i]);
  fs::create_directories(gameDir() + "/KORV_Data/gone");
  std::ofstream(gameDir() + "/KORV_Data/gone/old.bin") << "old";
  std::ofstream(gameDir() + "/KORV_Data/level2/notes.txt") << "mine";
  ApplyList list{kVersionB, {"KORV"}, dropped};
  list.dropped.push_back("KORV_Data/gone/old.bin");
  // A name the live map lists stays, whatever the record says.
  list.dropped.push_back("KORV");
  ASSERT_TRUE(WriteApplyList(updateDir() + "/apply_list.txt", list));

  auto [code, output] = RunHeadless({"--update"});
  ASSERT_EQ(code, 0) << output;
  for (const std::string& name : dropped) EXPECT_FALSE(fs::exists(gameDir() + "/" + name)) << name;
  EXPECT_FALSE(fs::exists(gameDir() + "/KORV_Data/gone"));
  EXPECT_EQ(ReadFile(gameDir() + "/KORV_Data/level2/notes.txt"), "mine");
  ExpectMatchesMap(gameDir(), data_->mapB);
  EXPECT_FALSE(fs::exists(updateDir() + "/apply_list.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Families, UpdateE2E,
    ::testing::Values(UpdateCase{"PatchFamily", "Bp", {}, ".patch"},
                      UpdateCase{"KvdiffFamily", "Bk", {}, ".kvdiff"},
                      UpdateCase{"WholeFiles", "Bp", {"--patch-option", "0"}, nullptr},
                      UpdateCase{"MapInGateAnswer", "Bp", {"--cdn-map", "@map"}, ".patch"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PipelineE2E, MapWithAPathOutsideTheFolderFailsAndWritesNothingOutside) {
  StartServer();
  const std::string evil = wwwDir() + "/evil";
  fs::create_directories(evil + "/KORV_Data");
  std::ofstream(evil + "/KORV_Data/ok.bin") << "ok";
  std::ofstream(evil + "/escaped.txt") << "outside";
  const std::string okMd5 = testkit::Md5Hex("ok"), outMd5 = testkit::Md5Hex("outside");
  std::ofstream(evil + "/version_map.txt")
      << R"({"list": {"KORV_Data/ok.bin": {"md5": ")" << okMd5
      << R"(", "size": 2}, "../../escaped.txt": {"md5": ")" << outMd5
      << R"(", "size": 7}}, "version": "10077_9_0"})";
  for (bool inGate : {false, true}) {
    SCOPED_TRACE(inGate ? "map in the gate answer" : "map from the content server");
    PublishGate("evil");
    if (inGate) {
      // The publisher refuses such a map, so a hostile gate adds it to the answer itself.
      Json::Value answer;
      ASSERT_TRUE(util::ParseJson(ReadFile(wwwDir() + "/gate/get/urls"), answer));
      answer["CDN"] = ReadFile(evil + "/version_map.txt");
      PublishGateText(util::StyledJson(answer));
    }
    auto [code, output] = RunHeadless({"--install"});
    EXPECT_EQ(code, 12) << output;
    EXPECT_NE(output.find("Load Failed:"), std::string::npos) << output;
    EXPECT_NE(output.find("../../escaped.txt"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(dir_.Path("escaped.txt")));
    EXPECT_FALSE(fs::exists(launcherDir() + "/escaped.txt"));
    EXPECT_FALSE(fs::exists(gameDir() + "/KORV_Data/ok.bin"));
    EXPECT_FALSE(fs::exists(gameDir() + "/tmp_version_map.txt"));
  }
}

struct GateCase {
  const char* name;
  std::string answer;  // empty: no gate document at all (404)
  int exitCode;
  std::vector<std::string> expectedText;
  bool savedToFile;
};

void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }

class GateFailureE2E : public PipelineE2E, public ::testing::WithParamInterface<GateCase> {};

TEST_P(GateFailureE2E, LauncherPassGoesOnGamePassStopsWithTheDetail) {
  const GateCase& c = GetParam();
  StartServer();
  if (!c.answer.empty()) PublishGateText(c.answer);

  // The launcher pass ends quietly where the game can be started.
  auto [launcherOnly, launcherOutput] = RunHeadless({});
  EXPECT_EQ(launcherOnly, 0) << launcherOutput;
  EXPECT_NE(launcherOutput.find("[launcher] update skipped"), std::string::npos)
      << launcherOutput;
  EXPECT_EQ(launcherOutput.find("Error:"), std::string::npos) << launcherOutput;

  // The game pass parks with the error box: code, text and detail.
  auto [code, output] = RunHeadless({"--install"});
  EXPECT_EQ(code, c.exitCode) << output;
  for (const std::string& text : c.expectedText)
    EXPECT_NE(output.find(text), std::string::npos) << "missing \"" << text << "\" in\n" << output;
  const std::string response = launcherDir() + "/exception/response.txt";
  EXPECT_EQ(fs::exists(response), c.savedToFile);
  if (c.savedToFile) EXPECT_EQ(testkit::Md5HexOfFile(response), testkit::Md5Hex(c.answer));
}

std::string JsonOfLength(size_t length) {
  std::string text = R"({"Note": ")";
  text += std::string(length - text.size() - 2, 'x');
  return text + "\"}";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, GateFailureE2E,
    ::testing::Values(
        GateCase{"NoGateDocument", "", 11, {"-2\nRequest Failed:404(", "get/urls?key="}, false},
        GateCase{"NotJson", "<html>busy</html>", 11,
                 {"Parse Failed:", "(<html>busy</html>)"}, false},
        GateCase{"NoDlcAddrShort", JsonOfLength(128), 11,
                 {"Invalid DlcAddr(" + JsonOfLength(128) + ")"}, false},
        GateCase{"NoDlcAddrLong", JsonOfLength(129), 11,
                 {"Invalid DlcAddr(The information has been saved to "
                  "file:exception/response.txt)"},
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vlm::pipeline::test
