// The reports end to end: the entry points and hooks on a real worker thread, the
// download engine's real transport, and a collector on 127.0.0.1 standing in for the
// tracking and attribution endpoints.

#include <json/json.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/thread_registry.h"
#include "base/tick.h"
#include "core/game_control.h"
#include "core/launcher_context.h"
#include "core/state.h"
#include "download/download_manager.h"
#include "pipeline/gate_document.h"
#include "pipeline/pipeline.h"
#include "pipeline/show_error.h"
#include "platform/platform.h"
#include "support/temp_dir.h"
#include "telemetry/attribution_query.h"
#include "telemetry/event_record.h"
#include "telemetry/telemetry.h"
#include "testkit/collector.h"

namespace vlm::telemetry {
namespace {

using namespace std::chrono_literals;
using download::DownloadManager;
using testkit::Collector;
using Members = std::vector<std::pair<std::string, std::string>>;

// An upper bound for every wait; a test moves on as soon as the awaited requests arrive.
constexpr auto kPatience = 30s;
constexpr int64_t kMiB = 1048576;
// The token the code under test appends itself, since SetUp's tracking URL ends in "token=".
const char* const kToken = "f41d90a3c7b55e08d2c96af3";

// Stand-ins for values only known once the record is built; they are checked on
// their own and then taken from the record.
const char* const kClockDate = "<date>";
const char* const kClockTime = "<time>";
// Unlike the clock values, the capacity is matched within 0.1 GiB of the disk's free space.
const char* const kCapacity = "<capacity>";

// The worker thread as the launcher runs it: registered under its identifier, with the
// download engine started and stopped on it.
class Worker : public base::FrameworkThread {
 public:
  // Stop in the destructor runs Cleanup even when a test ends early on a failed ASSERT.
  Worker() : FrameworkThread("MiscThread") {}
  ~Worker() override { Stop(); }

 protected:
  // Init runs on the worker thread, so the registry maps the worker identifier to this loop and
  // the engine starts on the same thread. Cleanup undoes both in the reverse order.
  void Init() override {
    base::ThreadRegistry::Register(base::kWorkerThread, &loop());
    DownloadManager::Instance().Init();
  }
  void Cleanup() override {
    DownloadManager::Instance().Shutdown();
    base::ThreadRegistry::Unregister(base::kWorkerThread);
  }
};

// The record as the endpoint must receive it: members in the order given, compact.
std::string Compact(const Members& members) {
  // Builds the exact bytes a record must have: members in the given order, no spaces, and only
  // quote, backslash and newline escaped. For example, a"b becomes "a\"b".
  std::string out = "{";
  for (const auto& [name, value] : members) {
    // out is "{" alone until the first member, so a comma goes before every member but the first.
    if (out.size() > 1) out += ",";
    out += "\"" + name + "\":\"";
    for (char c : value) {
      if (c == '"' || c == '\\') out += '\\';
      // A newline is written as the two characters \n; continue skips adding the raw newline.
      if (c == '\n') {
        out += "\\n";
        continue;
      }
      out += c;
    }
    out += "\"";
  }
  return out + "}";
}

Json::Value Parse(const std::string& text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string error;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &error)) << error;
  return root;
}

// Compares a received record byte for byte with `members`, after checking the values
// that depend on the moment of sending.
void ExpectRecord(const std::string& body, Members members, uint64_t freeBytesNow = 0) {
  std::vector<std::string> names;
  for (const auto& m : members) names.push_back(m.first);
  // Records list members in name order, so an unsorted expected list is a mistake in the test and
  // stops it before any comparison.
  ASSERT_TRUE(std::is_sorted(names.begin(), names.end())) << "expected list out of order";
  Json::Value root = Parse(body);
  const std::string date = root["event_date"].asString();
  const std::string time = root["event_time"].asString();
  // The date must be four-two-two digits, and the time must repeat that date, then a space and
  // hh:mm:ss.
  EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d{2}-\d{2})"))) << date;
  EXPECT_EQ(time.substr(0, date.size() + 1), date + " ");
  EXPECT_TRUE(std::regex_match(time.substr(date.size() + 1), std::regex(R"(\d{2}:\d{2}:\d{2})")));
  // Placeholders take the received values, so the final byte comparison checks everything else
  // exactly.
  for (auto& [name, value] : members) {
    if (value == kClockDate) value = date;
    if (value == kClockTime) value = time;
    if (value == kCapacity) {
      // Other programs write to the same disk meanwhile; a tenth of a GiB is plenty.
      const double sent = std::stod(root[name].asString());
      // The received GiB figure is compared with the free bytes read by the test divided by 2^30.
      EXPECT_NEAR(sent, static_cast<double>(freeBytesNow) / 1073741824.0, 0.1);
      value = root[name].asString();
    }
  }
  EXPECT_EQ(body, Compact(members));
}

class TelemetryCollectorTest : public ::testing::Test {
 protected:
  // These variables point the launcher's runtime, autostart and font folders into the temporary
  // folder. LC_ALL gives the detail record its "JP" country, which NoCountryWithoutLocale shows
  // disappears under "C".
  void SetUp() override {
    ::setenv("VLM_RUNTIME_DIR", dir_.Path("run").c_str(), 1);
    ::setenv("VLM_AUTOSTART_DIR", dir_.Path("autostart").c_str(), 1);
    ::setenv("VLM_FONT_DIR", dir_.Path("fonts").c_str(), 1);
    ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
    // FreeBytes asks for the space of the game folder, so it must exist.
    std::filesystem::create_directories(dir_.Path("save"));
    std::filesystem::create_directories(dir_.Path("Velmora Game"));
    // The collector must be listening before its URLs go into the context.
    ASSERT_TRUE(collector_.Start());

    // The context is a process-wide singleton, so every value the expectations depend on is set
    // again for each test.
    auto& c = ctx();
    c.launcherDir = dir_.path();
    c.settings.gamePath = dir_.Path("Velmora Game");
    c.installPackageType = "dmm";
    c.gid = "8812";
    c.settings.languageType = 2;
    c.languageCode = "ja";
    c.settings.downloadSpeed = 2048;
    c.settings.downloadLimit = false;
    c.settings.predlcLimit = false;
    c.settings.predlcSpeed = 0;
    c.settings.closeToHide = false;
    c.settings.autoUpdate = false;
    c.settings.automaticStart = false;
    c.localGameVersion = "10077_3_2";
    c.remoteGameVersion = "10078_0_1";
    c.remoteMapVersion = "10077_3_2";
    c.predownloadVersion.clear();
    c.publicIp = "203.0.113.7";
    c.downloadRecord = core::DownloadRecord{};
    c.baseConfig = core::BaseConfig{};
    // Without this, the plain http URLs of the local collector would not be used.
    c.baseConfig.allowLoopbackHttp = true;  // the collector speaks plain http
    // The service addresses are settings; the token stays the built-in one.
    c.baseConfig.services.trackUrl = collector_.Url("/track/json_track?token=");
    c.baseConfig.services.attributionUrl = collector_.Url("");

    InstallTelemetry();
    worker_.Start();
  }

  // The worker stops first, so the engine shuts down before the collector goes away. The
  // singletons outlive the fixture, so each hook and flag a test may have set is cleared to keep
  // the next test independent.
  void TearDown() override {
    worker_.Stop();
    collector_.Stop();
    auto& c = ctx();
    c.onSettingsReport = nullptr;
    c.onDownloadLimitChanged = nullptr;
    c.errorShown = false;
    c.launcherDir.clear();
    c.settings.gamePath.clear();
    DownloadManager::Instance().onPauseToggled = nullptr;
    core::onGameStarted = nullptr;
    pipeline::reports() = pipeline::Reports{};
    ::unsetenv("LC_ALL");
  }

  static core::LauncherContext& ctx() { return core::LauncherContext::Instance(); }
  static DownloadManager& engine() { return DownloadManager::Instance(); }

  // Runs `work` on the worker and waits for it.
  void OnWorker(std::function<void()> work) {
    // The promise is shared with the task, so it stays valid even if the wait below times out and
    // this helper returns first.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    ASSERT_TRUE(base::ThreadRegistry::PostTask(base::kWorkerThread, [work, done] {
      work();
      done->set_value();
    }));
    // As a void helper, a failed ASSERT here ends only this helper; the test itself goes on.
    ASSERT_EQ(finished.wait_for(kPatience), std::future_status::ready);
  }

  // Waits until the worker has run everything posted so far, and what that posted in
  // turn (an entry point called on the worker posts its work once more).
  void Drain() {
    // Each round waits for what was queued before it. Three rounds also cover tasks posted by
    // those tasks, up to three levels deep.
    for (int level = 0; level < 3; ++level) OnWorker([] {});
  }

  void Flush() {
    // Each call sends at most one queued record, as EachFlushSendsOneQueuedRecord shows.
    OnWorker([] { engine().FlushQueuedReport(); });
    Drain();
  }

  // Sends a marker through the attribution endpoint and returns what arrived before
  // it: a way to see that nothing else was sent without waiting for nothing.
  std::vector<Collector::Request> RequestsBeforeMarker() {
    // The marker goes out at once through the attribution endpoint. Its arrival, with nothing else
    // after the earlier count, shows no other request was sent, so absence can be checked without
    // sleeping.
    Drain();
    const size_t before = collector_.Requests().size();
    ReportAttributionEvent("marker");
    Drain();
    EXPECT_TRUE(collector_.WaitForRequests(before + 1, kPatience));
    auto requests = collector_.Requests();
    EXPECT_EQ(requests.size(), before + 1);
    EXPECT_NE(requests.back().query.find("event_name=marker&"), std::string::npos);
    // The marker is dropped from the result, but it stays in the collector's list, so later counts
    // include it.
    requests.pop_back();
    return requests;
  }

  // Returns every request received so far, which can be more than count, so callers assert the
  // exact size.
  std::vector<Collector::Request> WaitFor(size_t count) {
    Drain();
    EXPECT_TRUE(collector_.WaitForRequests(count, kPatience));
    return collector_.Requests();
  }

  // A job under way: 80 MiB in about 40 seconds, 2 MiB/s now.
  void SimulateJob() {
    // The figures must be set on the worker, where the engine runs. 80 MiB over 40 s averages 2
    // MiB/s ("2.000"), and 80 MiB is 0.078125 GiB ("0.078").
    OnWorker([] {
      auto& e = engine();
      e.currentSpeed = 2 * kMiB;
      e.sampledBytes = 80 * kMiB;
      // Half a second away from the next whole second, so the count is 40.
      e.jobStartTick = base::TickCount() - 40500;
      e.lowestSpeed = kMiB;
      e.highestSpeed = 3 * kMiB;
      e.lowestSpeedLocation = "KORV_Data/level0";
    });
  }

  void ExpectTrackingRequest(const Collector::Request& request) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/track/json_track");
    // Only the token goes in the query; the record travels in the body.
    EXPECT_EQ(request.query, std::string("token=") + kToken);
    EXPECT_EQ(request.contentType, "application/json; charset=UTF-8");
  }

  // The attribution request: its fields in order, each value as expected.
  void ExpectAttribution(const Collector::Request& request, const std::string& event,
                         const std::vector<std::string>& eventValues = {}) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/v1/adjust");
    EXPECT_TRUE(request.body.empty());
    EXPECT_EQ(request.query.find(' '), std::string::npos) << request.query;
    auto fields = Collector::SplitQuery(request.query);
    // 16 is the 15 fixed fields plus cpu_type; the event values come on top.
    ASSERT_EQ(fields.size(), 16 + eventValues.size()) << request.query;
    const std::time_t now = std::time(nullptr);
    // created_at, at index 8, is a Unix time. It must be within a minute of now and is then taken
    // from the request for the exact comparison.
    const long sentAt = std::stol(fields[8].second);
    EXPECT_LE(std::labs(sentAt - static_cast<long>(now)), 60);
    Members expected = {{"activity_kind", "pc_starter"},
                        {"install_package_type", "dmm"},
                        {"uuid", platform::MachineId()},
                        {"gid", "8812"},
                        {"app_version", "10077_3_2"},
                        {"app_id", kPackageId},
                        {"app_name", kPackageId},
                        {"package_name", kPackageId},
                        {"created_at", fields[8].second},
                        {"store", "pc"},
                        {"game_id", "_VLM_GAME_JAPAN"},
                        {"ip_address", ctx().publicIp},
                        {"language", "ja"},
                        {"os_version", platform::OsVersion()},
                        {"event_name", event}};
    for (size_t i = 0; i < eventValues.size(); ++i) {
      expected.emplace_back("event_value" + std::to_string(i + 1), eventValues[i]);
    }
    expected.emplace_back("cpu_type", platform::CpuName());
    EXPECT_EQ(fields, expected);
    // The processor name closes the query, encoded.
    const std::string tail = "&cpu_type=" + PercentEncode(platform::CpuName());
    EXPECT_EQ(request.query.substr(request.query.size() - tail.size()), tail);
  }

  // The figures are merged in and the list is sorted, because ExpectRecord requires name order.
  Members DetailMembers(const std::string& actionId, const Members& figures = {}) {
    Members m = {{"action_id", actionId},
                 {"channel", "8812"},
                 {"country", "JP"},
                 {"cpu", platform::CpuName()},
                 {"download_game_version", "10077_3_2"},
                 {"event_date", kClockDate},
                 {"event_time", kClockTime},
                 {"game_id", "10043"},
                 {"game_version", "10077_3_2"},
                 {"idfa", platform::MachineId()},
                 {"install_package_type", "dmm"},
                 {"ip", ctx().publicIp},
                 {"language", "ja"},
                 {"log_type", "kvrolepclauncherdetail"},
                 {"machine_guid", platform::MachineId()},
                 {"pkg", kPackageId},
                 {"system_type", "win"},
                 {"system_ver", platform::OsVersion()}};
    m.insert(m.end(), figures.begin(), figures.end());
    std::sort(m.begin(), m.end());
    return m;
  }

  // The job figures as the pause and finish milestones carry them.
  static Members JobFigures(const std::string& speed, const std::string& size,
                            const std::string& seconds) {
    // highest and lowest come from SimulateJob's 3 MiB/s and 1 MiB/s.
    return {{"download_time", seconds},          {"highest_speed", "3.000"},
            {"lowest_speed", "1.000"},           {"lowest_speed_location", "KORV_Data/level0"},
            {"size", size},                      {"speed", speed}};
  }

  // The default extremes and location match SimulateJob. Tests run after ResetSpeedStats pass the
  // start values ("95367.430", "0.000" and "") instead.
  Members LauncherMembers(const std::string& printInfo, const std::string& speed,
                          const std::string& size, const std::string& actionType,
                          const std::string& step, const char* ifInstallPlay = nullptr,
                          const std::string& lowest = "1.000", const std::string& highest = "3.000",
                          const std::string& location = "KORV_Data/level0") {
    Members m = {{"action_type", actionType},
                 {"download_game_version", "10078_0_1"},
                 {"event_date", kClockDate},
                 {"event_time", kClockTime},
                 {"game_id", "10043"},
                 {"game_version", "10077_3_2"},
                 {"highest_speed", highest},
                 {"install_game_path", dir_.Path("Velmora Game")},
                 {"install_launcher_path", dir_.path()},
                 {"install_package_type", "dmm"},
                 {"ip", ctx().publicIp},
                 {"language", "ja"},
                 {"left_capacity", kCapacity},
                 {"limit_speed", "2048"},
                 {"log_type", "kvrolepclauncher"},
                 {"lowest_speed", lowest},
                 {"lowest_speed_location", location},
                 {"machine_guid", platform::MachineId()},
                 {"pc_id", pipeline::DeviceId()},
                 {"print_info", printInfo},
                 {"size", size},
                 {"speed", speed},
                 {"step", step},
                 {"system", platform::OsName()},
                 {"system_language", "ja"}};
    // The flag is only added when given, before sorting puts it into place.
    if (ifInstallPlay) m.emplace_back("if_install_play", ifInstallPlay);
    std::sort(m.begin(), m.end());
    return m;
  }

  uint64_t FreeBytes() {
    uint64_t total = 0, free = 0;
    EXPECT_TRUE(platform::DiskSpace(dir_.Path("Velmora Game"), total, free));
    return free;
  }

  test::TempDir dir_;
  Collector collector_;
  Worker worker_;
};

// Startup sends the detail record first and the attribution event second.
TEST_F(TelemetryCollectorTest, StartUpSendsDetailAndAttribution) {
  pipeline::reports().startup();
  auto requests = WaitFor(2);
  ASSERT_EQ(requests.size(), 2u);
  ExpectTrackingRequest(requests[0]);
  // Its caller passes zeros, but action 13 carries no job figures.
  ExpectRecord(requests[0].body, DetailMembers("13"));
  ExpectAttribution(requests[1], "click_launch_start_open");
}

// An unknown address keeps the ip_address key with an empty value.
TEST_F(TelemetryCollectorTest, PublicAddressUnknownLeavesTheFieldEmpty) {
  ctx().publicIp.clear();
  ReportAttributionEvent("click_launch_start_open", "0", "0", "0");
  auto requests = WaitFor(1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].query.find("&ip_address=&"), std::string::npos);
  ExpectAttribution(requests[0], "click_launch_start_open");
}

// Only changed settings are sent. close_set becomes "1" and install_speed_limit becomes 1024
// because its limit is on, while pre_install_speed_limit goes out as "0" because its limit is off.
// if_autostart is left out because automatic start is unchanged.
TEST_F(TelemetryCollectorTest, SettingsAppliedQueueOneRecord) {
  core::Settings record;
  record.languageType = ctx().settings.languageType;
  record.gamePath = ctx().settings.gamePath;
  record.closeToHide = true;  // changed: "1"
  record.autoUpdate = ctx().settings.autoUpdate;
  record.downloadLimit = true;
  record.downloadSpeed = 1024;
  record.predlcLimit = false;
  record.predlcSpeed = 300;  // changed, but the limit is off: 0
  record.automaticStart = ctx().settings.automaticStart;  // unchanged: no member
  ctx().ApplySettings(record);
  EXPECT_TRUE(RequestsBeforeMarker().empty()) << "settings must wait for the idle state";

  Flush();
  // Two requests because the marker from RequestsBeforeMarker counts first; the settings record is
  // the second.
  auto requests = WaitFor(2);
  ASSERT_EQ(requests.size(), 2u);
  ExpectTrackingRequest(requests[1]);
  ExpectRecord(requests[1].body, {{"close_set", "1"},
                                  {"event_date", kClockDate},
                                  {"event_time", kClockTime},
                                  {"game_id", "10043"},
                                  {"install_package_type", "dmm"},
                                  {"install_speed_limit", "1024"},
                                  {"language", "ja"},
                                  {"log_type", "kvrolepcstartersetting"},
                                  {"machine_guid", platform::MachineId()},
                                  {"pc_id", pipeline::DeviceId()},
                                  {"pre_install_speed_limit", "0"}});
}

// Applying the current settings queues nothing, so a flush sends nothing.
TEST_F(TelemetryCollectorTest, SettingsWithoutChangeSendNothing) {
  core::Settings same;
  same.languageType = ctx().settings.languageType;
  same.gamePath = ctx().settings.gamePath;
  same.downloadSpeed = ctx().settings.downloadSpeed;
  ctx().ApplySettings(same);
  Flush();
  EXPECT_TRUE(RequestsBeforeMarker().empty());
}

// Pausing sends a launcher record, detail 15 and the pause event, in that order. Resuming sends
// only detail 16 and the continue event.
TEST_F(TelemetryCollectorTest, PauseAndResume) {
  SimulateJob();
  OnWorker([] { engine().TogglePause(); });
  auto requests = WaitFor(3);
  ASSERT_EQ(requests.size(), 3u);
  for (int i = 0; i < 2; ++i) ExpectTrackingRequest(requests[i]);

  // The seconds are read from the record and must be 40, which SimulateJob's 40.5 s offset
  // ensures.
  const std::string seconds = Parse(requests[1].body)["download_time"].asString();
  ASSERT_EQ(seconds, "40");
  const std::string speed = FormatMiBPerSecond(80 * kMiB / 40);  // "2.000"
  const std::string size = FormatGiB(80 * kMiB);                 // "0.078"
  ExpectRecord(requests[0].body, LauncherMembers("", speed, size, "pause", ""), FreeBytes());
  ExpectRecord(requests[1].body, DetailMembers("15", JobFigures(speed, size, seconds)));
  ExpectAttribution(requests[2], "click_launch_pause_game", {speed, size, seconds});
  // The job's figures so far go into the download record.
  EXPECT_EQ(ctx().downloadRecord.downloadSize, static_cast<uint64_t>(80 * kMiB));
  EXPECT_EQ(ctx().downloadRecord.downloadTime, 40u);
  EXPECT_EQ(ctx().downloadRecord.downloadSpeed, static_cast<uint64_t>(2 * kMiB));

  OnWorker([] { engine().TogglePause(); });
  requests = WaitFor(5);
  ASSERT_EQ(requests.size(), 5u);
  ExpectTrackingRequest(requests[3]);
  ExpectRecord(requests[3].body, DetailMembers("16"));
  ExpectAttribution(requests[4], "click_launch_continue_download_game");
}

// Without a speed estimate, pausing sends nothing. The second toggle resumes so the singleton
// engine is not left paused.
TEST_F(TelemetryCollectorTest, PauseWithoutSpeedEstimateSendsNothing) {
  OnWorker([] {
    engine().currentSpeed = 0;
    engine().TogglePause();
  });
  EXPECT_TRUE(RequestsBeforeMarker().empty());
  OnWorker([] { engine().TogglePause(); });  // resume
}

TEST_F(TelemetryCollectorTest, DownloadFinished) {
  struct Row {
    const char* actionId;
    const char* event;
  };
  // The collector and download record are reset for each row, so indices start at zero again and
  // the figures come from the fresh job.
  for (const Row& row : {Row{"17", "download_game_finish"}, Row{"22", "update_game_finish"}}) {
    SCOPED_TRACE(row.event);
    collector_.Clear();
    ctx().downloadRecord = core::DownloadRecord{};
    SimulateJob();
    OnWorker([row] {
      // speed("done") sends the launcher record right away, and downloadStats then sends the
      // detail and attribution pair with the job figures.
      pipeline::reports().speed("done");
      pipeline::reports().downloadStats(row.actionId, row.event, true);
    });
    auto requests = WaitFor(3);
    ASSERT_EQ(requests.size(), 3u);
    const std::string speed = "2.000", size = "0.078", seconds = "40";
    ExpectRecord(requests[0].body, LauncherMembers("", speed, size, "done", ""), FreeBytes());
    ExpectRecord(requests[1].body, DetailMembers(row.actionId, JobFigures(speed, size, seconds)));
    ExpectAttribution(requests[2], row.event, {speed, size, seconds});
  }
}

// Even with no speed and no bytes, the success event goes out without figures. The existing
// download time of 100 is kept rather than replaced by the empty job's.
TEST_F(TelemetryCollectorTest, ApplySuccessReportsEvenWithoutSpeed) {
  OnWorker([] {
    engine().currentSpeed = 0;
    engine().sampledBytes = 0;
    engine().jobStartTick = base::TickCount();
  });
  ctx().downloadRecord.downloadTime = 100;
  pipeline::reports().downloadStats("23", "apply_update_game_success", false);
  auto requests = WaitFor(2);
  ASSERT_EQ(requests.size(), 2u);
  ExpectRecord(requests[0].body, DetailMembers("23"));
  ExpectAttribution(requests[1], "apply_update_game_success");
  EXPECT_EQ(ctx().downloadRecord.downloadTime, 100u);
}

// ResetSpeedStats leaves no estimate, so lowest shows "95367.430", highest "0.000" and the
// location empty. The launcher record waits for a flush; after the marker, it is the second
// request.
TEST_F(TelemetryCollectorTest, GameStartedWithReadyPreDownload) {
  ctx().predownloadVersion = "10078_0_1";
  OnWorker([] { engine().ResetSpeedStats(); });
  // The folder holds no game program: the start fails silently, the report still goes.
  OnWorker([] { core::RunGame("", 0); });
  EXPECT_TRUE(RequestsBeforeMarker().empty());
  Flush();
  auto requests = WaitFor(2);
  ASSERT_EQ(requests.size(), 2u);
  ExpectTrackingRequest(requests[1]);
  // No estimate yet: the lowest speed shows its start value.
  ExpectRecord(requests[1].body,
               LauncherMembers("", "", "", "", "pre_install", "1", "95367.430", "0.000", ""),
               FreeBytes());
}

// A bare State subclass is enough to carry the error fields. ShowError sends at once, with no
// flush. print_info joins the code, a newline, the message, and the detail in parentheses.
TEST_F(TelemetryCollectorTest, ErrorShownIsSentAtOnce) {
  struct Failed : core::State {
    void Enter(core::State*) override {}
    void Update() override {}
    void Exit(core::State*) override {}
  } state;
  state.errorCode = -3;
  state.errorMessage = "MD5 \"mismatch\"";
  state.errorDetail = "KORV_Data/level0";
  OnWorker([] { engine().ResetSpeedStats(); });
  pipeline::ShowError(state, "", "STRING_CONFIRM", nullptr);
  auto requests = WaitFor(1);
  ASSERT_EQ(requests.size(), 1u);
  ExpectTrackingRequest(requests[0]);
  ExpectRecord(requests[0].body,
               LauncherMembers("-3\nMD5 \"mismatch\"(KORV_Data/level0)", "", "", "exception", "",
                               nullptr, "95367.430", "0.000", ""),
               FreeBytes());
}

// Two clicks are queued, and each flush sends the oldest one. The third flush finds nothing, so
// before the new marker there are only the first marker and the two clicks.
TEST_F(TelemetryCollectorTest, EachFlushSendsOneQueuedRecord) {
  ReportUiClick("click_button", "INSTALL");
  ReportUiClick("community", "discord");
  EXPECT_TRUE(RequestsBeforeMarker().empty());

  Flush();
  auto requests = WaitFor(2);
  ASSERT_EQ(requests.size(), 2u);
  ExpectTrackingRequest(requests[1]);
  const Members click = {{"action", "install"},
                         {"event_date", kClockDate},
                         {"event_time", kClockTime},
                         {"game_id", "10043"},
                         {"install_package_type", "dmm"},
                         {"log_type", "kvrolepcstarteruiclick"},
                         {"pc_id", pipeline::DeviceId()},
                         {"uitype", "click_button"}};
  ExpectRecord(requests[1].body, click);

  Flush();
  requests = WaitFor(3);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(Parse(requests[2].body)["action"].asString(), "discord");

  Flush();
  EXPECT_EQ(RequestsBeforeMarker().size(), 3u);
}

TEST_F(TelemetryCollectorTest, MainActionsAndLinks) {
  // ReportMainAction sends detail 14 and the download event at once. It also queues a click with
  // action "install" and a launcher record with step "install"; each link then queues one click.
  ReportMainAction("install");
  ReportLinkOpened("Forum_Discord");
  ReportLinkOpened("FAQ");
  auto requests = WaitFor(2);
  ASSERT_EQ(requests.size(), 2u);
  ExpectRecord(requests[0].body, DetailMembers("14"));
  ExpectAttribution(requests[1], "click_launch_download_game");
  std::vector<std::string> queued;
  for (int i = 0; i < 4; ++i) {
    Flush();
    // The two immediate requests come first, then one more per flush, in queue order.
    requests = WaitFor(3 + i);
    queued.push_back(requests.back().body);
  }
  EXPECT_EQ(Parse(queued[0])["action"].asString(), "install");
  EXPECT_EQ(Parse(queued[1])["step"].asString(), "install");
  EXPECT_EQ(Parse(queued[2])["action"].asString(), "discord");
  EXPECT_EQ(Parse(queued[2])["uitype"].asString(), "community");
  EXPECT_EQ(Parse(queued[3])["action"].asString(), "faq");
}

TEST_F(TelemetryCollectorTest, NoCountryWithoutLocale) {
  ::setenv("LC_ALL", "C", 1);
  ReportLauncherDetail("18");
  auto requests = WaitFor(1);
  ASSERT_EQ(requests.size(), 1u);
  Members expected = DetailMembers("18");
  // The locale is set to "C", so the expected list drops exactly the country member.
  expected.erase(std::find(expected.begin(), expected.end(),
                           std::make_pair(std::string("country"), std::string("JP"))));
  ExpectRecord(requests[0].body, expected);
}

TEST_F(TelemetryCollectorTest, RefusedEndpointLosesOnlyItsOwnRecords) {
  Collector gone;
  // A collector started and stopped at once gives an address where nothing listens any more.
  ASSERT_TRUE(gone.Start());
  const std::string deadUrl = gone.Url("/track/json_track?token=x");
  gone.Stop();
  std::string liveUrl;
  OnWorker([&] {
    liveUrl = engine().trackingUrl;
    engine().trackingUrl = deadUrl;
  });
  ReportLauncherDetail("14");
  ReportUiClick("click_button", "install");
  Flush();
  ReportAttributionEvent("click_launch_download_game");
  // The detail and the flushed click fail on the dead address, and only the attribution event
  // arrives.
  auto requests = WaitFor(1);
  ASSERT_EQ(requests.size(), 1u);
  ExpectAttribution(requests[0], "click_launch_download_game");

  // With the live address back, tracking records arrive again after that one.
  OnWorker([&] { engine().trackingUrl = liveUrl; });
  ReportLauncherDetail("18");
  requests = WaitFor(2);
  ASSERT_EQ(requests.size(), 2u);
  ExpectRecord(requests[1].body, DetailMembers("18"));
}

TEST_F(TelemetryCollectorTest, HangingEndpointIsGivenUpAndNothingElseIsLost) {
  // The first request is received and recorded but never answered; the sender must give up on it,
  // and the later records still arrive.
  collector_.StallNext(1);
  const auto start = std::chrono::steady_clock::now();
  ReportLauncherDetail("18");
  ReportUiClick("click_button", "play");
  Flush();
  ReportAttributionEvent("click_launch_play_game");
  auto requests = WaitFor(3);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(requests.size(), 3u);
  // The collector notices the hang-up a moment after the sender moved on.
  for (auto until = std::chrono::steady_clock::now() + kPatience;
       collector_.HangUps() == 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(collector_.HangUps(), 1) << "the sender must give up on a silent endpoint";
  ExpectRecord(requests[0].body, DetailMembers("18"));
  EXPECT_EQ(Parse(requests[1].body)["action"].asString(), "play");
  ExpectAttribution(requests[2], "click_launch_play_game");
  // The time the stalled request held the worker is printed for information only; no bound is
  // checked.
  std::cout << "worker held by the silent endpoint for "
            << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms\n";
}

}  // namespace
}  // namespace vlm::telemetry
