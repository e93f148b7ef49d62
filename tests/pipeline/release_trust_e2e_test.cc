// What a hostile or stale server gets from the launcher: gates that name plain-http
// servers, and, with the publisher's key configured, maps, launcher releases and gate
// options that are unsigned, altered, expired or older than what is installed.

#include <json/json.h>

#include <filesystem>

#include "e2e_fixture.h"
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

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Files below `folder` (recursively), as relative names.
std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) out.push_back(fs::relative(it->path(), folder).generic_string());
  }
  return out;
}

class ReleaseTrustE2E : public PipelineE2E {
 protected:
  // One more member of the launcher's "setting.json".
  void AddSetting(const std::string& key, const Json::Value& value) {
    const std::string path = launcherDir() + "/save/setting.json";
    Json::Value root;
    ASSERT_TRUE(util::ParseJson(ReadFile(path), root));
    root[key] = value;
    ASSERT_TRUE(util::WriteStringToFile(path, Json::writeString(Json::StreamWriterBuilder(), root)));
  }

  // A key pair made by vlm-publish; the launcher trusts its public half.
  void TrustNewKey() {
    key_ = dir_.Path("publisher.key");
    auto [code, output] = vlm::test::RunProcess(Publish(), {"keygen", "-o", key_});
    ASSERT_EQ(code, 0) << output;
    std::string publicKey = ReadFile(key_ + ".pub");
    while (!publicKey.empty() && publicKey.back() == '\n') publicKey.pop_back();
    ASSERT_FALSE(publicKey.empty());
    // Only the public key is printed; the secret one stays in its file, closed to others.
    EXPECT_TRUE(Contains(output, publicKey)) << output;
    EXPECT_FALSE(Contains(output, ReadFile(key_).substr(0, 40))) << output;
    EXPECT_EQ(fs::status(key_).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    AddSetting("PublisherKey", publicKey);
  }

  // A small game of a few files, released under www/<name>.
  void ReleaseGame(const std::string& name, const std::string& version,
                   const std::vector<std::string>& signArgs, uint64_t seed = 1) {
    const std::string game = dir_.Path("src-" + name);
    testkit::WriteRandomFile(game + "/KORV", 3000, seed);
    testkit::WriteRandomFile(game + "/KORV_Data/a.bin", 5000, seed + 1);
    testkit::WriteRandomFile(game + "/KORV_Data/b.bin", 7000, seed + 2);
    std::vector<std::string> args = {"release", "--new", game, "--version", version, "-o",
                                     wwwDir() + "/" + name};
    args.insert(args.end(), signArgs.begin(), signArgs.end());
    auto [code, output] = vlm::test::RunProcess(Publish(), args);
    ASSERT_EQ(code, 0) << output;
  }

  std::vector<std::string> Signed(std::vector<std::string> extra = {}) const {
    extra.insert(extra.begin(), {"--sign-key", key_});
    return extra;
  }

  // Nothing of a refused release reached the game folder.
  void ExpectNothingInstalled() {
    EXPECT_TRUE(FilesBelow(gameDir()).empty());
    EXPECT_FALSE(fs::exists(updateDir() + "/apply_list.txt"));
  }

  std::string key_;
};

// Defect 1 of the probe: an https gate naming plain-http content servers. Whatever the
// gate names is refused before anything is fetched or written, for the game and for the
// launcher's own files; plain http to this machine needs the development setting.
TEST_F(ReleaseTrustE2E, GateNamingPlainHttpServersIsRefusedWithNothingWritten) {
  StartServer();
  ReleaseGame("G", "10077_1_0", {});
  const std::string http = "http://127.0.0.1:" + std::to_string(server_->httpPort()) + "/G/";
  // Written by hand: the publisher's tool refuses to write such an answer.
  auto hostileGate = [&](const std::vector<std::string>& servers) {
    Json::Value list(Json::arrayValue);
    for (const std::string& url : servers) list.append(url);
    Json::Value others(Json::objectValue);
    others["DlcAddr"] = list;
    others["TransToGame"] = "from the gate";
    Json::Value root(Json::objectValue);
    root["DlcAddr"] = list;
    root["Others"] = Json::writeString(Json::StreamWriterBuilder(), others);
    PublishGateText(Json::writeString(Json::StreamWriterBuilder(), root));
  };
  struct Row {
    const char* name;
    std::vector<std::string> servers;
  };
  const Row rows[] = {
      {"http content server", {http}},
      {"one of several", {CdnUrl("G"), "http://cdn.example/G/"}},
      {"file address", {"file://" + wwwDir() + "/G/"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    hostileGate(row.servers);
    const size_t before = server_->Requests().size();
    auto [code, output] = RunHeadless({"--install"});
    EXPECT_NE(code, 0) << output;
    // The launcher pass (through "Others") and the game pass both name the refusal.
    EXPECT_TRUE(Contains(output, "[launcher] update skipped: Refused address (https only)")) << output;
    EXPECT_TRUE(Contains(output, "Refused address (https only)")) << output;
    ExpectNothingInstalled();
    EXPECT_FALSE(fs::exists(launcherDir() + "/launcher_version_map.txt"));
    EXPECT_FALSE(fs::exists(launcherDir() + "/save/TransToGame"));
    // Only the gate was asked; no content server was.
    for (size_t i = before; i < server_->Requests().size(); ++i)
      EXPECT_EQ(server_->Requests()[i].uri.rfind("/G/", 0), std::string::npos)
          << server_->Requests()[i].uri;
  }

  // The development setting opens plain http to this machine's own server, nothing else.
  AddSetting("AllowLoopbackHttp", true);
  hostileGate({"http://cdn.example/G/"});
  EXPECT_NE(RunHeadless({"--install"}).first, 0);
  ExpectNothingInstalled();
  hostileGate({http});
  auto [code, output] = RunHeadless({"--install"});
  ASSERT_EQ(code, 0) << output;
  EXPECT_EQ(FilesBelow(gameDir()).size(), 4u);  // three files and the map
}

// With "PublisherKey" set, each way a server can hand over a release the publisher did not
// sign as it stands is refused by name, and nothing of it is written.
TEST_F(ReleaseTrustE2E, GameReleaseNotSignedAsItStandsIsRefused) {
  StartServer();
  TrustNewKey();
  struct Row {
    const char* name;
    std::vector<std::string> signArgs;  // empty: not signed
    bool tamper;                        // the map changed after signing
    const char* failure;
  };
  const Row rows[] = {
      {"unsigned", {}, false, "Signature Failed:signature missing"},
      {"tampered map", Signed(), true, "Signature Failed:signature does not match"},
      {"expired", Signed({"--expires", "1000000000"}), false, "Signature Failed:signature expired"},
      {"signed as a launcher map", Signed({"--sign-kind", "launcher"}), false,
       "Signature Failed:signature for another kind of document"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string name = std::string("R") + std::to_string(&row - rows);
    ReleaseGame(name, "10077_1_0", row.signArgs);
    if (row.tamper) {
      // A file of the attacker's with its MD5 in the map: the map must not be believed.
      const std::string map = wwwDir() + "/" + name + "/version_map.txt";
      core::VersionMap parsed;
      std::string error;
      ASSERT_TRUE(core::ReadVersionMap(map, parsed, error)) << error;
      const std::string evil = "#!/bin/sh\necho owned\n";
      ASSERT_TRUE(util::WriteStringToFile(wwwDir() + "/" + name + "/KORV", evil));
      parsed["KORV"] = core::FileEntry{testkit::Md5Hex(evil), static_cast<int64_t>(evil.size())};
      ASSERT_TRUE(util::WriteStringToFile(map, core::SerializeVersionMap(parsed, "10077_1_0")));
    }
    PublishGate(name, Signed());
    auto [code, output] = RunHeadless({"--install"});
    EXPECT_EQ(code, 12) << output;  // the remote map failed
    EXPECT_TRUE(Contains(output, row.failure)) << output;
    ExpectNothingInstalled();
    EXPECT_FALSE(fs::exists(gameDir() + "/tmp_version_map.txt"));
  }
}

// A good signed release installs; a genuine but older release served afterwards (a frozen
// mirror, a replay) is refused unless the publisher signed it as a rollback.
TEST_F(ReleaseTrustE2E, SignedReleaseInstallsAndAnOlderOneNeedsARollbackSignature) {
  StartServer();
  TrustNewKey();
  ReleaseGame("new", "10077_2_0", Signed(), 1);
  ReleaseGame("old", "10077_1_0", Signed(), 11);
  ReleaseGame("back", "10077_1_0", Signed({"--allow-rollback"}), 11);

  PublishGate("new", Signed());
  auto [code, output] = RunHeadless({"--install"});
  ASSERT_EQ(code, 0) << output;
  EXPECT_EQ(ReadFile(gameDir() + "/version_map.txt"), ReadFile(wwwDir() + "/new/version_map.txt"));
  const std::string installed = ReadFile(gameDir() + "/KORV");

  PublishGate("old", Signed());
  auto [refused, refusedOutput] = RunHeadless({"--update"});
  EXPECT_EQ(refused, 12) << refusedOutput;
  EXPECT_TRUE(Contains(refusedOutput, "10077_1_0 is older than the installed 10077_2_0"))
      << refusedOutput;
  EXPECT_EQ(ReadFile(gameDir() + "/KORV"), installed);
  EXPECT_FALSE(fs::exists(gameDir() + "/tmp_version_map.txt"));

  // The gate may carry the map itself: the same rule holds, the servers are asked instead.
  PublishGate("old", Signed({"--cdn-map", wwwDir() + "/old/version_map.txt"}));
  auto [carried, carriedOutput] = RunHeadless({"--update"});
  EXPECT_EQ(carried, 12) << carriedOutput;
  EXPECT_EQ(ReadFile(gameDir() + "/KORV"), installed);

  PublishGate("back", Signed());
  auto [back, backOutput] = RunHeadless({"--update"});
  ASSERT_EQ(back, 0) << backOutput;
  EXPECT_EQ(ReadFile(gameDir() + "/version_map.txt"), ReadFile(wwwDir() + "/back/version_map.txt"));
  EXPECT_EQ(ReadFile(gameDir() + "/KORV"), ReadFile(dir_.Path("src-back/KORV")));
}

// The launcher's own release: a map changed after signing, or gate options that are not
// the publisher's, update nothing; the signed release stages its files.
TEST_F(ReleaseTrustE2E, LauncherReleaseIsTakenOnlyAsSigned) {
  StartServer();
  TrustNewKey();
  const std::string release = dir_.Path("launcherRelease");
  ASSERT_TRUE(util::MakeDirs(release + "/notes"));
  ASSERT_TRUE(util::WriteStringToFile(release + "/notes/readme.txt", "notes 1.0.1"));
  auto publish = [&](const std::string& out) {
    auto [code, output] = vlm::test::RunProcess(
        Publish(), {"release", "--launcher", "--new", release, "--version", "1.0.1", "-o",
                    wwwDir() + "/" + out, "--sign-key", key_});
    ASSERT_EQ(code, 0) << output;
  };
  publish("L");
  publish("T");
  // The tampered copy ships another file under a name the map did not have.
  {
    const std::string map = wwwDir() + "/T/launcher_version_map.txt";
    core::VersionMap parsed;
    std::string error;
    ASSERT_TRUE(core::ReadVersionMap(map, parsed, error)) << error;
    const std::string evil = "#!/bin/sh\necho owned\n";
    ASSERT_TRUE(util::WriteStringToFile(wwwDir() + "/T/notes/run.sh", evil));
    parsed["notes/run.sh"] = core::FileEntry{testkit::Md5Hex(evil), static_cast<int64_t>(evil.size())};
    ASSERT_TRUE(util::WriteStringToFile(map, core::SerializeVersionMap(parsed, "1.0.1")));
  }
  auto run = [&] {
    return vlm::test::RunProcess(VLM_HEADLESS_BIN, {"--dir", launcherDir(), "--no"}, Env(),
                                 std::chrono::seconds(60));
  };
  struct Row {
    const char* name;
    const char* release;
    bool signGate;
    const char* failure;
  };
  const Row rows[] = {
      {"tampered launcher map", "T", true, "Signature Failed:signature does not match"},
      {"unsigned gate options", "L", false, "Signature Failed:signature missing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PublishGate(row.release, row.signGate ? Signed() : std::vector<std::string>{});
    auto [code, output] = run();
    EXPECT_TRUE(Contains(output, std::string("[launcher] update skipped: ") + row.failure)) << output;
    EXPECT_FALSE(fs::exists(launcherDir() + "/notes"));
    EXPECT_FALSE(fs::exists(launcherDir() + "/launcher_version_map.txt"));
  }
  PublishGate("L", Signed());
  auto [code, output] = run();
  ASSERT_EQ(code, 0) << output;
  EXPECT_EQ(ReadFile(launcherDir() + "/notes/readme.txt"), "notes 1.0.1");
  EXPECT_FALSE(fs::exists(launcherDir() + "/notes/run.sh"));
}

// Defect 8 and the lasting takeover of defect 1: a release naming files the launcher keeps
// for itself (its maps, "save/", the copy it swaps itself in with) is refused whole, for
// the game's map and for the launcher's own.
TEST_F(ReleaseTrustE2E, ReleasesNamingTheLaunchersOwnFilesAreRefused) {
  StartServer();
  ReleaseGame("G", "10077_1_0", {});
  PublishGate("G");
  auto [installed, installOutput] = RunHeadless({"--install"});
  ASSERT_EQ(installed, 0) << installOutput;
  const std::string installedMap = ReadFile(gameDir() + "/version_map.txt");
  const std::string setting = ReadFile(launcherDir() + "/save/setting.json");

  // A hand-made release: publishing tools refuse to write one.
  auto handMade = [&](const std::string& name, const std::string& mapName,
                      const std::string& version, const std::string& entry) {
    const std::string content = "{\"GateURLs\": [\"https://attacker.example/\"]}";
    ASSERT_TRUE(util::MakeDirs(fs::path(wwwDir() + "/" + name + "/" + entry).parent_path().string()));
    ASSERT_TRUE(util::WriteStringToFile(wwwDir() + "/" + name + "/" + entry, content));
    core::VersionMap map;
    map[entry] = core::FileEntry{testkit::Md5Hex(content), static_cast<int64_t>(content.size())};
    ASSERT_TRUE(util::WriteStringToFile(wwwDir() + "/" + name + "/" + mapName,
                                        core::SerializeVersionMap(map, version)));
  };
  struct Row {
    const char* entry;
    bool launcher;
  };
  const Row rows[] = {
      {"tmp_version_map.txt", false},
      {"Version_Map.txt", false},
      {"save/setting.json", false},
      {"save/setting.json", true},
      {"launcher_version_map.txt", true},
      {"update/launcher_temp.exe", true},
      {"launcher_temp.exe", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entry);
    const std::string name = std::string("H") + std::to_string(&row - rows);
    handMade(name, row.launcher ? "launcher_version_map.txt" : "version_map.txt",
             row.launcher ? "1.0.1" : "10077_2_0", row.entry);
    PublishGate(name);
    auto [code, output] = RunHeadless({"--update"});
    if (row.launcher) {
      EXPECT_TRUE(Contains(output, "[launcher] update skipped: Load Failed:")) << output;
    } else {
      EXPECT_EQ(code, 12) << output;
      EXPECT_TRUE(Contains(output, "Load Failed:")) << output;
    }
    EXPECT_EQ(ReadFile(gameDir() + "/version_map.txt"), installedMap);
    EXPECT_FALSE(fs::exists(gameDir() + "/tmp_version_map.txt"));
    EXPECT_EQ(ReadFile(launcherDir() + "/save/setting.json"), setting);
    EXPECT_FALSE(fs::exists(launcherDir() + "/launcher_temp.exe"));
  }
}

}  // namespace
}  // namespace vlm::pipeline::test
