// The records and the attribution query as pure functions of a fixed snapshot: their
// exact bytes, the members each kind leaves out, and the values they derive.

#include <json/json.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "telemetry/attribution_query.h"
#include "telemetry/event_record.h"
#include "testkit/collector.h"

namespace vlm::telemetry {
namespace {

// 2023-11-14 22:13:20 UTC.
constexpr std::time_t kNow = 1700000000;

// The fixed snapshot behind every byte-exact expectation below. freeBytes shows up as
// left_capacity "50.000" and highestSpeed as highest_speed "3.000". gid reappears as channel, and
// machineGuid as both idfa and machine_guid.
ReportValues Sample() {
  ReportValues v;
  v.machineGuid = "3d1219c7c4c5404aaa1f6d2a48adfda4";
  v.cpuName = "AMD EPYC 7B13 64-Core Processor";
  v.osVersion = "10.0.19045";
  v.osName = "Windows 10 Pro";
  v.country = "JP";
  v.deviceId = "DESK-0142901234";
  v.installPackageType = "dmm";
  v.gid = "8812";
  v.languageCode = "ja";
  v.uiLanguage = "ja";
  v.gamePath = "/games/ヴェルモラ";
  v.launcherPath = "/opt/velmora";
  v.localGameVersion = "10077_3_2";
  v.remoteGameVersion = "10078_0_1";
  v.remoteMapVersion = "10077_3_2";
  v.publicIp = "203.0.113.7";
  v.downloadSpeedSetting = 2048;
  v.freeBytes = 53687091200;  // 50 GiB
  v.highestSpeed = 3145728;   // 3 MiB/s
  v.now = kNow;
  return v;
}

// A parse failure is recorded with EXPECT_TRUE, so the test goes on and gets the names of whatever
// root holds, possibly none.
std::vector<std::string> MemberNames(const std::string& record) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string error;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(record.data(), record.data() + record.size(), &root, &error))
      << error;
  return root.getMemberNames();
}

// Same parsing as MemberNames but keeps the whole tree, so tests can read single members.
Json::Value Parse(const std::string& record) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string error;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(record.data(), record.data() + record.size(), &root, &error))
      << error;
  return root;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Members come out in name order with no spaces. The action is lowered ("INSTALL" becomes
// "install") while uitype is kept as given. game_id and log_type are constants that are not taken
// from the snapshot.
TEST(EventRecordTest, UiClickBytes) {
  EXPECT_EQ(BuildUiClickRecord(Sample(), "click_button", "INSTALL"),
            R"({"action":"install","event_date":"2023-11-14","event_time":"2023-11-14 22:13:20",)"
            R"("game_id":"10043","install_package_type":"dmm","log_type":"kvrolepcstarteruiclick",)"
            R"("pc_id":"DESK-0142901234","uitype":"click_button"})");
  // Only the action is lowered.
  EXPECT_EQ(Parse(BuildUiClickRecord(Sample(), "Setting_Button", "Click_Repair"))["uitype"],
            "Setting_Button");
}

// For action 14, the speed, size and time arguments are dropped. download_game_version here is the
// local game version, not the remote one.
TEST(EventRecordTest, LauncherDetailBytes) {
  EXPECT_EQ(
      BuildLauncherDetailRecord(Sample(), "14", "1.000", "2.000", "3"),
      R"({"action_id":"14","channel":"8812","country":"JP","cpu":"AMD EPYC 7B13 64-Core Processor",)"
      R"("download_game_version":"10077_3_2","event_date":"2023-11-14",)"
      R"("event_time":"2023-11-14 22:13:20","game_id":"10043","game_version":"10077_3_2",)"
      R"("idfa":"3d1219c7c4c5404aaa1f6d2a48adfda4","install_package_type":"dmm",)"
      R"("ip":"203.0.113.7","language":"ja","log_type":"kvrolepclauncherdetail",)"
      R"("machine_guid":"3d1219c7c4c5404aaa1f6d2a48adfda4","pkg":"com.tarvelgames.vlm.pc.jp",)"
      R"("system_type":"win","system_ver":"10.0.19045"})");

  // With a lowest speed set, action 17 carries all six job figures. The engine speeds are
  // formatted from bytes per second (1572864 becomes "1.500" and 3145728 becomes "3.000"). The
  // speed, size and time strings are passed through unchanged.
  ReportValues v = Sample();
  v.lowestSpeed = 1572864;
  v.lowestSpeedLocation = "KORV_Data/level0";
  EXPECT_EQ(
      BuildLauncherDetailRecord(v, "17", "2.500", "1.250", "512"),
      R"({"action_id":"17","channel":"8812","country":"JP","cpu":"AMD EPYC 7B13 64-Core Processor",)"
      R"("download_game_version":"10077_3_2","download_time":"512","event_date":"2023-11-14",)"
      R"("event_time":"2023-11-14 22:13:20","game_id":"10043","game_version":"10077_3_2",)"
      R"("highest_speed":"3.000","idfa":"3d1219c7c4c5404aaa1f6d2a48adfda4",)"
      R"("install_package_type":"dmm","ip":"203.0.113.7","language":"ja",)"
      R"("log_type":"kvrolepclauncherdetail","lowest_speed":"1.500",)"
      R"("lowest_speed_location":"KORV_Data/level0",)"
      R"("machine_guid":"3d1219c7c4c5404aaa1f6d2a48adfda4","pkg":"com.tarvelgames.vlm.pc.jp",)"
      R"("size":"1.250","speed":"2.500","system_type":"win","system_ver":"10.0.19045"})");
}

// Only actions 15, 17 and 22 carry the job figures, and the six names always come or go together.
TEST(EventRecordTest, DetailCarriesJobFiguresOnlyForPauseAndFinish) {
  const std::vector<std::string> figures = {"speed",        "size",          "download_time",
                                            "lowest_speed", "highest_speed", "lowest_speed_location"};
  struct Row {
    const char* actionId;
    bool withFigures;
  };
  for (const Row& row : {Row{"13", false}, Row{"14", false}, Row{"15", true}, Row{"16", false},
                         Row{"17", true}, Row{"18", false}, Row{"20", false}, Row{"21", false},
                         Row{"22", true}, Row{"23", false}}) {
    // The figure arguments are non-empty, so whether they appear depends on the action id alone.
    auto names = MemberNames(BuildLauncherDetailRecord(Sample(), row.actionId, "1", "2", "3"));
    for (const std::string& name : figures) {
      EXPECT_EQ(Has(names, name), row.withFigures) << row.actionId << " " << name;
    }
  }
}

// An empty country drops the member instead of sending an empty string.
TEST(EventRecordTest, CountryLeftOutWhenTheSystemHasNone) {
  ReportValues v = Sample();
  v.country.clear();
  EXPECT_FALSE(Has(MemberNames(BuildLauncherDetailRecord(v, "13", "0", "0", "0")), "country"));
}

// action_type is lowered from "Pause". download_game_version here is the remote version, unlike
// the detail record. The snapshot sets no lowest speed, so lowest_speed shows the same "95367.430"
// as kNoLowestSpeed below. Empty print_info, step and location stay as empty members.
TEST(EventRecordTest, LauncherBytes) {
  EXPECT_EQ(
      BuildLauncherRecord(Sample(), "", "2.000", "0.008", "Pause", ""),
      R"({"action_type":"pause","download_game_version":"10078_0_1","event_date":"2023-11-14",)"
      R"("event_time":"2023-11-14 22:13:20","game_id":"10043","game_version":"10077_3_2",)"
      R"("highest_speed":"3.000","install_game_path":"/games/ヴェルモラ",)"
      R"("install_launcher_path":"/opt/velmora","install_package_type":"dmm",)"
      R"("ip":"203.0.113.7","language":"ja","left_capacity":"50.000","limit_speed":"2048",)"
      R"("log_type":"kvrolepclauncher","lowest_speed":"95367.430","lowest_speed_location":"",)"
      R"("machine_guid":"3d1219c7c4c5404aaa1f6d2a48adfda4","pc_id":"DESK-0142901234",)"
      R"("print_info":"","size":"0.008","speed":"2.000","step":"","system":"Windows 10 Pro",)"
      R"("system_language":"ja"})");
}

// A newline, quotes, a tab and a trailing backslash must all be escaped so the record parses back
// to the exact text.
TEST(EventRecordTest, ErrorTextStaysValidJson) {
  const std::string text = "-3\nMD5 \"mismatch\"\t(KORV_Data/level0)\\";
  Json::Value root = Parse(BuildLauncherRecord(Sample(), text, "", "", "exception", ""));
  EXPECT_EQ(root["print_info"].asString(), text);
  EXPECT_EQ(root["action_type"].asString(), "exception");
}

// For the pre_install step, the flag is "1" when a newer pre-download is ready and the game is
// either being started ("rungame") or already running. It is "0" when neither holds, and "-1" when
// no pre-download newer than the installed game exists. print_info is sent empty on that step even
// when "rungame" was passed.
TEST(EventRecordTest, IfInstallPlayOnlyForPreInstall) {
  struct Row {
    const char* predownload;
    const char* printInfo;
    bool gameRunning;
    const char* step;
    const char* ifInstallPlay;  // nullptr: member absent
    const char* sentInfo;
  };
  const Row rows[] = {
      // A ready pre-download and the game being started.
      {"10078_0_1", "rungame", false, "pre_install", "1", ""},
      // Ready, started by the user from the corner, game not running.
      {"10078_0_1", "", false, "pre_install", "0", ""},
      // Ready, game already running.
      {"10078_0_1", "", true, "pre_install", "1", ""},
      // No pre-download at all.
      {"", "rungame", false, "pre_install", "-1", ""},
      // A pre-download that is not newer than the installed game.
      {"10077_3_2", "rungame", true, "pre_install", "-1", ""},
      // Other steps carry no flag and keep their print info.
      {"10078_0_1", "rungame", false, "play", nullptr, "rungame"},
  };
  for (const Row& row : rows) {
    ReportValues v = Sample();
    v.predownloadVersion = row.predownload;
    v.gameRunning = row.gameRunning;
    Json::Value root = Parse(BuildLauncherRecord(v, row.printInfo, "", "", "", row.step));
    // Labels each row so a failure names the row it came from.
    SCOPED_TRACE(std::string(row.predownload) + "/" + row.printInfo + "/" + row.step);
    if (row.ifInstallPlay) {
      EXPECT_EQ(root["if_install_play"].asString(), row.ifInstallPlay);
    } else {
      EXPECT_FALSE(root.isMember("if_install_play"));
    }
    EXPECT_EQ(root["print_info"].asString(), row.sentInfo);
  }
}

// Speed limits are passed as integers and written as strings.
TEST(EventRecordTest, SettingsBytesAndLeftOutMembers) {
  EXPECT_EQ(BuildSettingsRecord(Sample(), "1", "2", 2048, 0),
            R"({"close_set":"2","event_date":"2023-11-14","event_time":"2023-11-14 22:13:20",)"
            R"("game_id":"10043","if_autostart":"1","install_package_type":"dmm",)"
            R"("install_speed_limit":"2048","language":"ja","log_type":"kvrolepcstartersetting",)"
            R"("machine_guid":"3d1219c7c4c5404aaa1f6d2a48adfda4","pc_id":"DESK-0142901234",)"
            R"("pre_install_speed_limit":"0"})");
  struct Row {
    const char* autostart;
    const char* closeSet;
  };
  // An empty autostart or close setting leaves its member out, while "0" is still sent.
  for (const Row& row : {Row{"", ""}, Row{"0", ""}, Row{"", "1"}}) {
    auto names = MemberNames(BuildSettingsRecord(Sample(), row.autostart, row.closeSet, 0, 512));
    // *row.autostart != 0 means the string is non-empty.
    EXPECT_EQ(Has(names, "if_autostart"), *row.autostart != 0);
    EXPECT_EQ(Has(names, "close_set"), *row.closeSet != 0);
  }
}

// MiB divides by 1048576 and GiB by 1073741824, both printed with three decimals. For example,
// 1572864 gives 1.5 MiB but 0.00146 GiB, shown as "0.001". 8388608 gives 0.0078125 GiB, rounded to
// "0.008".
TEST(EventRecordTest, FiguresInSinglePrecision) {
  struct Row {
    int64_t amount;
    const char* mib;
    const char* gib;
  };
  const Row rows[] = {
      {0, "0.000", "0.000"},
      {1048576, "1.000", "0.001"},
      {1572864, "1.500", "0.001"},
      {8388608, "8.000", "0.008"},
      {53687091200, "51200.000", "50.000"},
      // In double precision this would print 95367.432.
      {kNoLowestSpeed, "95367.430", "93.132"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(FormatMiBPerSecond(row.amount), row.mib) << row.amount;
    EXPECT_EQ(FormatGiB(row.amount), row.gib) << row.amount;
  }
}

// Times are formatted in UTC whatever the local zone is; 951782400 checks a leap day.
TEST(EventRecordTest, DateAndTimeInUtc) {
  EXPECT_EQ(EventDate(0), "1970-01-01");
  EXPECT_EQ(EventTime(0), "1970-01-01 00:00:00");
  EXPECT_EQ(EventTime(951782400), "2000-02-29 00:00:00");
  EXPECT_EQ(EventTime(kNow), "2023-11-14 22:13:20");
}

// Fields come in fixed order, with cpu_type last and percent-encoded, so spaces become %20. The
// start event carries no event_value fields even though "0" values are passed.
TEST(AttributionQueryTest, StartOpenHasNoEventValues) {
  EXPECT_EQ(BuildAttributionQuery(Sample(), "click_launch_start_open", "0", "0", "0"),
            "activity_kind=pc_starter&install_package_type=dmm&"
            "uuid=3d1219c7c4c5404aaa1f6d2a48adfda4&gid=8812&app_version=10077_3_2&"
            "app_id=com.tarvelgames.vlm.pc.jp&app_name=com.tarvelgames.vlm.pc.jp&"
            "package_name=com.tarvelgames.vlm.pc.jp&created_at=1700000000&store=pc&"
            "game_id=_VLM_GAME_JAPAN&ip_address=203.0.113.7&language=ja&os_version=10.0.19045&"
            "event_name=click_launch_start_open&"
            "cpu_type=AMD%20EPYC%207B13%2064-Core%20Processor");
}

// The three event values sit between event_name and cpu_type, and only for the pause and finish
// events.
TEST(AttributionQueryTest, EventValuesOnlyForTheJobMilestones) {
  struct Row {
    const char* event;
    bool withValues;
  };
  const Row rows[] = {
      {"click_launch_pause_game", true},      {"download_game_finish", true},
      {"update_game_finish", true},           {"apply_update_game_success", false},
      {"click_launch_start_open", false},     {"click_launch_download_game", false},
      {"click_launch_play_game", false},      {"click_launch_continue_download_game", false},
      {"click_launch_update_game", false},    {"click_launch_update_launcher", false},
  };
  for (const Row& row : rows) {
    auto fields = testkit::Collector::SplitQuery(
        BuildAttributionQuery(Sample(), row.event, "2.500", "1.250", "512"));
    std::vector<std::string> names;
    for (const auto& [name, value] : fields) names.push_back(name);
    std::vector<std::string> expected = {
        "activity_kind", "install_package_type", "uuid",       "gid",        "app_version",
        "app_id",        "app_name",             "package_name", "created_at", "store",
        "game_id",       "ip_address",           "language",   "os_version", "event_name"};
    if (row.withValues) {
      expected.insert(expected.end(), {"event_value1", "event_value2", "event_value3"});
    }
    expected.push_back("cpu_type");
    EXPECT_EQ(names, expected) << row.event;
    if (row.withValues) {
      // Indices 15 to 17 follow the 15 fixed fields before them.
      EXPECT_EQ(fields[15].second, "2.500");
      EXPECT_EQ(fields[16].second, "1.250");
      EXPECT_EQ(fields[17].second, "512");
    }
  }
}

// SplitQuery hands back decoded values, so they compare equal to the raw inputs. An encoded '&'
// and '=' in gid, and non-ASCII text, must not split or break fields. 19 is 15 fixed fields, 3
// event values and cpu_type.
TEST(AttributionQueryTest, ValuesCannotBreakTheQuery) {
  ReportValues v = Sample();
  v.publicIp.clear();
  v.gid = "a&b=c";
  v.installPackageType = "ストア版";
  const std::string query = BuildAttributionQuery(v, "download_game_finish", "1", "2", "3");
  EXPECT_NE(query.find("&ip_address=&"), std::string::npos);
  EXPECT_EQ(query.find(' '), std::string::npos);
  auto fields = testkit::Collector::SplitQuery(query);
  // ASSERT stops the test here so the indexing below cannot run past the end.
  ASSERT_EQ(fields.size(), 19u);
  EXPECT_EQ(fields[1].second, "ストア版");
  EXPECT_EQ(fields[3].second, "a&b=c");
  EXPECT_EQ(fields.back(), std::make_pair(std::string("cpu_type"), v.cpuName));
}

}  // namespace
}  // namespace vlm::telemetry
