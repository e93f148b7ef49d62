/*
 * Builds the shared end-to-end data and runs the per-test fixture around it. Build generates two
 * game versions, runs the publisher binary to make release "A" and the two patch-family releases
 * of B, and reads their version maps; SharedGameData calls it once per process, and a file lock
 * lets parallel processes build the data only once. Each test's SetUp links its own www folder to
 * those shared releases, and StartServer must run before CdnUrl, PublishGate or RunHeadless, since
 * they use the running server or the settings file it writes.
 */
#include "e2e_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testkit/test_data.h"
#include "util/file_util.h"

namespace vlm::pipeline::test {
namespace {

namespace fs = std::filesystem;

// Bump when the generated data changes, so an older cache is rebuilt (stamp-4: caches a
// test had published into through the links to A and B).
constexpr const char* kStamp = "stamp-4";
constexpr size_t kMiB = 1024 * 1024;

void Write(const std::string& path, const std::string& content) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Version A: the program, an aliased file, a few hundred small files in folders, a
// dozen middle-sized ones and two files over 64 MiB (three segments each).
void GenerateGameA(const std::string& game) {
  // Fixed seeds make every build produce the same bytes, so caches and maps stay comparable.
  testkit::WriteRandomFile(game + "/KORV", 100 * 1024, 1);
  testkit::WriteRandomFile(game + "/KORV_Data/Resources/unity_default_resources", 200 * 1024, 2);
  for (int i = 0; i < 280; ++i) {
    const std::string name = game + "/KORV_Data/level" + std::to_string(i % 7) + "/s" +
                             std::to_string(i) + ".bin";
    // Sizes run from 1 to 40000 bytes, e.g. i=1 gives 978; s0 is kept empty to cover a zero-length
    // file.
    testkit::WriteRandomFile(name, i == 0 ? 0 : (i * 977) % 40000 + 1, 100 + i);
  }
  for (int i = 0; i < 12; ++i)
    testkit::WriteRandomFile(game + "/KORV_Data/mid/m" + std::to_string(i) + ".bin",
                             3 * kMiB / 2 + i, 500 + i);
  testkit::WriteRandomFile(game + "/KORV_Data/big/big0.assets", 65 * kMiB + 123, 900);
  testkit::WriteRandomFile(game + "/KORV_Data/big/big1.assets", 66 * kMiB, 901);
}

// An edit a patch can express: a few bytes changed inside, some appended.
void Edit(const std::string& path, uint64_t seed) {
  std::string content = Read(path);
  if (!content.empty()) {
    // Sixteen spread positions are flipped with 0x5A; an empty file skips this and only gets the
    // appended bytes.
    for (size_t i = 0; i < 16; ++i) content[(seed * 7919 + i * 104729) % content.size()] ^= 0x5A;
  }
  // Appends 100 to 399 bytes, e.g. seed 1 appends 101.
  content += testkit::RandomBytes(100 + seed % 300, seed);
  Write(path, content);
}

// Version B from A: edits (through patches), removals, new files, one big file changed
// and one new big file (both fetched whole).
void GenerateGameB(const std::string& a, const std::string& b) {
  fs::copy(a, b, fs::copy_options::recursive);
  Edit(b + "/KORV", 1);
  Edit(b + "/KORV_Data/Resources/unity_default_resources", 2);
  // Edits i = 1, 5, 9 and so on; s0 is never edited, so it stays empty in both versions.
  for (int i = 1; i < 280; i += 4) {
    Edit(b + "/KORV_Data/level" + std::to_string(i % 7) + "/s" + std::to_string(i) + ".bin", i);
  }
  // Removes s2, s47, s92, s137, s182, s227 and s272; s137 was edited above and is still removed,
  // since the removal runs after the edits.
  for (int i = 2; i < 280; i += 45)
    fs::remove(b + "/KORV_Data/level" + std::to_string(i % 7) + "/s" + std::to_string(i) + ".bin");
  for (int i = 0; i < 12; ++i)
    testkit::WriteRandomFile(b + "/KORV_Data/new/n" + std::to_string(i) + ".bin", 3000 + i, 700 + i);
  for (int i = 0; i < 8; ++i) Edit(b + "/KORV_Data/mid/m" + std::to_string(i) + ".bin", 50 + i);
  Edit(b + "/KORV_Data/big/big0.assets", 77);
  testkit::WriteRandomFile(b + "/KORV_Data/big/big2.assets", 65 * kMiB, 902);
}

int Run(const std::vector<std::string>& args) {
  auto [code, output] = vlm::test::RunProcess(args[0], {args.begin() + 1, args.end()}, {},
                                              std::chrono::minutes(5));
  // args[1] is the publisher's subcommand, which names the failing step.
  if (code != 0) ADD_FAILURE() << "failed (" << code << "): " << args[1] << "\n" << output;
  return code;
}

GameData Build(const std::string& root) {
  const std::string lockPath = root + ".lock";
  // An exclusive flock on a sibling file makes other test processes wait until the data is
  // complete, then see the stamp and reuse it.
  int lock = ::open(lockPath.c_str(), O_CREAT | O_RDWR, 0600);
  ::flock(lock, LOCK_EX);
  GameData data;
  data.root = root;
  // The data is rebuilt when the publisher changed: its formats are what is tested.
  const std::string publisherStamp =
      std::to_string(fs::last_write_time(VLM_PUBLISH_BIN).time_since_epoch().count());
  // A changed publisher binary has a new modification time, which fails this check and regenerates
  // everything from scratch.
  if (Read(root + "/" + kStamp) != publisherStamp) {
    std::error_code ec;
    fs::remove_all(root, ec);
    GenerateGameA(root + "/gameA");
    GenerateGameB(root + "/gameA", root + "/gameB");
    const std::string publish = VLM_PUBLISH_BIN;
    Run({publish, "release", "--new", root + "/gameA", "--version", kVersionA, "-o",
         root + "/www/A"});
    for (const char* family : {".patch", ".kvdiff"}) {
      // Both B releases use the same old and new folders and differ only in the patch suffix; the
      // 8 MiB limit makes the two big files ship whole.
      Run({publish, "release", "--new", root + "/gameB", "--version", kVersionB, "--old",
           root + "/gameA", "--old-version", kVersionA, "--suffix", family, "--max-patch-size",
           std::to_string(8 * kMiB), "-o",
           root + "/www/" + (std::string(family) == ".patch" ? "Bp" : "Bk")});
    }
    // The stamp is written only after both versions and every release are generated.
    Write(root + "/" + kStamp, publisherStamp);
  }
  std::string error;
  EXPECT_TRUE(core::ReadVersionMap(root + "/www/A/version_map.txt", data.mapA, error)) << error;
  // Only the ".patch" release's map is read as mapB.
  EXPECT_TRUE(core::ReadVersionMap(root + "/www/Bp/version_map.txt", data.mapB, error)) << error;
  ::flock(lock, LOCK_UN);
  ::close(lock);
  return data;
}

}  // namespace

const GameData& SharedGameData() {
  // A function-local static builds the data once per process; later calls return the same object.
  static const GameData data = Build(VLM_PIPELINE_E2E_DATA);
  return data;
}

std::map<std::string, std::string> Md5Tree(const std::string& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // An iteration error ends the walk quietly, leaving a partial map.
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file()) continue;
    // Keys are relative paths with forward slashes, so they compare with version map names.
    out[fs::relative(it->path(), folder).generic_string()] =
        testkit::Md5HexOfFile(it->path().string());
  }
  return out;
}

void PipelineE2E::SetUp() {
  data_ = &SharedGameData();
  ASSERT_FALSE(data_->mapA.empty());
  fs::create_directories(wwwDir() + "/gate/get");
  for (const char* release : {"A", "Bp", "Bk"})
    fs::create_directory_symlink(data_->Path(std::string("www/") + release),
                                 wwwDir() + "/" + release);
  // Served as the IP echo answer named in setting.json.
  Write(wwwDir() + "/ip", "127.0.0.1\n");
  fs::create_directories(launcherDir() + "/save");
}

void PipelineE2E::TearDown() {
  if (server_) server_->Stop();
}

void PipelineE2E::StartServer(const std::string& limitRate) {
  testkit::NginxServer::Options options;
  options.root = wwwDir();
  options.limitRate = limitRate;
  server_ = std::make_unique<testkit::NginxServer>(options);
  std::string error;
  ASSERT_TRUE(server_->Start(&error)) << error;
  const std::string base = server_->HttpsUrl();
  // Points the launcher at this server's gate, IP echo, tracking and attribution URLs, and at its
  // CA file so HTTPS to the local nginx verifies.
  Write(launcherDir() + "/save/setting.json",
        "{\"GateURLs\": [\"" + base + "gate/\"], \"CaBundle\": \"" + server_->caFile() +
            "\", \"IpEchoURL\": \"" + base + "ip\", \"TrackURL\": \"" + base +
            "track?token=\", \"AttributionURL\": \"" + base + "attribution\"}");
}

std::string PipelineE2E::CdnUrl(const std::string& release) const {
  // Dereferences server_, so StartServer must already have run.
  return server_->HttpsUrl() + release + "/";
}

void PipelineE2E::PublishGate(const std::string& release,
                              const std::vector<std::string>& extraArgs) {
  std::vector<std::string> args = {"gate", "--dlc", CdnUrl(release), "-o",
                                   wwwDir() + "/gate/get/urls"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // The answer lands at gate/get/urls, the path served below the gate URL in setting.json.
  auto [code, output] = vlm::test::RunProcess(Publish(), args);
  ASSERT_EQ(code, 0) << output;
}

void PipelineE2E::PublishGateText(const std::string& text) {
  Write(wwwDir() + "/gate/get/urls", text);
}

std::string PipelineE2E::Publish() const { return VLM_PUBLISH_BIN; }

std::vector<std::string> PipelineE2E::HeadlessArgs(const std::vector<std::string>& action) const {
  std::vector<std::string> args = {"--dir", launcherDir(), "--yes"};
  args.insert(args.end(), action.begin(), action.end());
  return args;
}

std::map<std::string, std::string> PipelineE2E::Env() const {
  // Each test's runtime, autostart and font folders live in its own temporary folder, apart from
  // other tests.
  return {{"VLM_RUNTIME_DIR", dir_.Path("run")},
          {"VLM_AUTOSTART_DIR", dir_.Path("autostart")},
          {"VLM_FONT_DIR", dir_.Path("fonts")}};
}

std::pair<int, std::string> PipelineE2E::RunHeadless(const std::vector<std::string>& action,
                                                     std::chrono::seconds timeout) {
  return vlm::test::RunProcess(VLM_HEADLESS_BIN, HeadlessArgs(action), Env(), timeout);
}

void PipelineE2E::ExpectMatchesMap(const std::string& folder, const core::VersionMap& map) {
  int wrong = 0;
  for (const auto& [name, entry] : map) {
    const std::string actual = testkit::Md5HexOfFile(folder + "/" + name);
    // Every mismatch is counted, but only the first five are reported one by one.
    if (actual != entry.md5 && ++wrong <= 5) ADD_FAILURE() << name << ": " << actual;
  }
  EXPECT_EQ(wrong, 0) << "files differing from the map";
}

}  // namespace vlm::pipeline::test
