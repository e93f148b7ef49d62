// vlm-headless as a script drives it: JSON lines through a whole install, the update
// check, the check of the installed files, and its help.

#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "e2e_fixture.h"
#include "util/file_util.h"

namespace vlm::pipeline::test {
namespace {

namespace fs = std::filesystem;

class HeadlessCliE2E : public PipelineE2E {
 protected:
  // Standard output alone: what a script reading the events sees.
  std::pair<int, std::string> RunStdout(const std::vector<std::string>& action) {
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" 2>/dev/null", VLM_HEADLESS_BIN};
    for (const std::string& arg : HeadlessArgs(action)) args.push_back(arg);
    return vlm::test::RunProcess("/bin/sh", args, Env(), std::chrono::seconds(120));
  }

  // Every line one JSON object with an "event"; fails the test otherwise.
  std::vector<Json::Value> Events(const std::string& output) {
    std::vector<Json::Value> events;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      Json::Value event;
      std::string error;
      EXPECT_TRUE(util::ParseJson(line, event, &error) && event.isObject() &&
                  event["event"].isString())
          << "not an event: " << line << " " << error;
      events.push_back(event);
    }
    return events;
  }
};

TEST_F(HeadlessCliE2E, JsonLinesCheckAndVerifyThroughAnInstallAndAnUpdate) {
  StartServer();
  PublishGate("A");
  // Nothing installed: nothing to verify, and the offered version is news.
  auto [verifyCode, verifyOutput] = RunHeadless({"--verify"});
  EXPECT_EQ(verifyCode, 21) << verifyOutput;
  auto [checkCode, checkOutput] = RunHeadless({"--check"});
  EXPECT_EQ(checkCode, 10) << checkOutput;
  EXPECT_NE(checkOutput.find("version 10077_1_0 is offered; installed: none"), std::string::npos)
      << checkOutput;

  auto [code, output] = RunStdout({"--install", "--json"});
  ASSERT_EQ(code, 0) << output;
  const std::vector<Json::Value> events = Events(output);
  ASSERT_FALSE(events.empty());
  std::set<std::string> gameStates;
  int64_t lastDone = -1, total = 0;
  for (const Json::Value& event : events) {
    if (event["event"] == "state" && event["pass"] == "game") gameStates.insert(event["state"].asString());
    if (event["event"] == "progress" && event.isMember("bytesTotal")) {
      EXPECT_GE(event["bytesDone"].asInt64(), lastDone) << "progress goes forward";
      lastDone = event["bytesDone"].asInt64();
      total = event["bytesTotal"].asInt64();
    }
  }
  for (const char* state : {"prepare", "remote_map", "compare", "download", "apply", "ready"})
    EXPECT_TRUE(gameStates.count(state)) << state << " in " << output;
  EXPECT_GT(total, 0) << output;
  EXPECT_EQ(lastDone, total) << output;
  const Json::Value& result = events.back();
  EXPECT_EQ(result["event"], "result") << output;
  EXPECT_EQ(result["exitCode"], 0);
  EXPECT_EQ(result["ok"], true);
  EXPECT_EQ(result["installed"], "10077_1_0");

  std::tie(code, output) = RunHeadless({"--check"});
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("version 10077_1_0 is up to date"), std::string::npos) << output;
  std::tie(code, output) = RunHeadless({"--verify"});
  EXPECT_EQ(code, 0) << output;

  // A damaged and a missing file are named; nothing is fetched to find them.
  const std::string damaged = "KORV_Data/level3/s10.bin", missing = "KORV_Data/mid/m4.bin";
  { std::ofstream(gameDir() + "/" + damaged, std::ios::binary | std::ios::app) << "junk"; }
  fs::remove(gameDir() + "/" + missing);
  const size_t requestsBefore = server_->Requests().size();
  std::tie(code, output) = RunStdout({"--verify", "--json"});
  EXPECT_EQ(code, 20) << output;
  EXPECT_EQ(server_->Requests().size(), requestsBefore);
  const Json::Value verdict = Events(output).back();
  EXPECT_EQ(verdict["event"], "result");
  EXPECT_EQ(verdict["exitCode"], 20);
  std::set<std::string> differences;
  for (const Json::Value& d : verdict["differences"]) differences.insert(d.asString().substr(0, d.asString().find(':')));
  EXPECT_EQ(differences, (std::set<std::string>{damaged, missing})) << output;

  // The servers move on: the check names both versions and says an update exists.
  PublishGate("Bp");
  std::tie(code, output) = RunStdout({"--check", "--json"});
  EXPECT_EQ(code, 10) << output;
  const Json::Value offer = Events(output).back();
  EXPECT_EQ(offer["installed"], "10077_1_0") << output;
  EXPECT_EQ(offer["offered"], "10077_2_0") << output;
}

TEST_F(HeadlessCliE2E, HelpAndMistakesTouchNothing) {
  struct Row {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  const Row rows[] = {
      {{"--help"}, 0, "--verify"},
      {{"--dir", "x", "-h"}, 0, "exit codes:"},
      {{"--chek"}, 1, "unknown option \"--chek\"; did you mean \"--check\"?"},
      {{"--retries", "many"}, 1, "--retries takes a number"},
      {{"--check", "--verify"}, 1, "only one of"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0]);
    auto [code, output] = vlm::test::RunProcess(VLM_HEADLESS_BIN, row.args, Env());
    EXPECT_EQ(code, row.code) << output;
    EXPECT_NE(output.find(row.says), std::string::npos) << output;
  }
  // Neither a lock nor a file of the launcher was made: its folder holds only "save/".
  EXPECT_FALSE(fs::exists(dir_.Path("run")));
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(launcherDir()), {}), 1);
}

}  // namespace
}  // namespace vlm::pipeline::test
