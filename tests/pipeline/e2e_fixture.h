#pragma once

// What the end-to-end tests of the pipeline share: two generated versions of a game
// with their releases (made once per build folder by vlm-publish and reused by every
// test process), and a fixture with a real nginx, a launcher folder and vlm-headless.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/version_map.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "testkit/nginx_server.h"

namespace vlm::pipeline::test {

inline constexpr const char* kVersionA = "10077_1_0";
inline constexpr const char* kVersionB = "10077_2_0";

// The generated data: game folders "gameA" and "gameB", and below "www" the releases
// "A" (version A whole), "Bp" and "Bk" (version B with patches from A, ".patch" and
// ".kvdiff" families). Files larger than 8 MiB are published whole only.
struct GameData {
  std::string root;
  std::string Path(const std::string& name) const { return root + "/" + name; }
  core::VersionMap mapA, mapB;
};
// Builds the data on first use (under a lock, so parallel test processes share it).
const GameData& SharedGameData();

// Relative name -> MD5 of every file below `folder`.
std::map<std::string, std::string> Md5Tree(const std::string& folder);

class PipelineE2E : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts nginx over `www` (links to the shared releases plus this test's own files).
  void StartServer(const std::string& limitRate = {});
  // The gate answer the launcher gets: for the release `release` ("A", "Bp", ...).
  void PublishGate(const std::string& release, const std::vector<std::string>& extraArgs = {});
  void PublishGateText(const std::string& text);
  std::string CdnUrl(const std::string& release) const;

  std::vector<std::string> HeadlessArgs(const std::vector<std::string>& action) const;
  std::map<std::string, std::string> Env() const;
  // Runs vlm-headless to its end: {exit code, output}.
  std::pair<int, std::string> RunHeadless(const std::vector<std::string>& action,
                                          std::chrono::seconds timeout = std::chrono::seconds(120));
  std::string Publish() const;

  std::string launcherDir() const { return dir_.Path("launcher"); }
  std::string gameDir() const { return dir_.Path("launcher/Velmora Game"); }
  std::string updateDir() const { return dir_.Path("launcher/update"); }
  std::string wwwDir() const { return dir_.Path("www"); }

  // Every file of `map` is in `folder` with the map's MD5.
  void ExpectMatchesMap(const std::string& folder, const core::VersionMap& map);

  vlm::test::TempDir dir_;
  const GameData* data_ = nullptr;
  std::unique_ptr<testkit::NginxServer> server_;
};

}  // namespace vlm::pipeline::test
