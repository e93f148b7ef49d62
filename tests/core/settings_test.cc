/*
 * Tests of the launcher context's settings handling. They cover the language table and
 * LanguageFromLocale, loading and saving EnvConfig.json and Log.json, extra_config.txt and
 * gid.txt, and ApplySettings. ContextTest provides `ctx_` with its folder `dir_`, and Reset builds
 * a new context on the same folder. SettingsTest seeds sentinel values so a load shows which
 * members it left alone. ApplySettingsTest saves a known file first and records both callbacks, so
 * each test can check what was written, re-applied and reported after one ApplySettings call.
 */
#include <filesystem>
#include <optional>
#include <tuple>

#include "context_fixture.h"
#include "platform/platform.h"

namespace vlm::core {
namespace {

namespace fs = std::filesystem;

// ---- Language table --------------------------------------------------------------------

TEST(LanguageTable, CodesAndIndexesMatch) {
  // Codes past the table's end (18) or below it (-1) fall back to "en".
  EXPECT_STREQ(LanguageCode(2), "ja");
  EXPECT_STREQ(LanguageCode(17), "ms");
  EXPECT_STREQ(LanguageCode(18), "en");
  EXPECT_STREQ(LanguageCode(-1), "en");
  // The key is checked as it is spelled in the table.
  EXPECT_STREQ(kLanguageTable[9].nameKey, "STRING_LANG_SPAISH");
  // LanguageIndex must invert LanguageCode for every row.
  for (int i = 0; i < kLanguageCount; ++i) EXPECT_EQ(LanguageIndex(LanguageCode(i)), i);
  EXPECT_EQ(LanguageIndex("JA"), -1);  // exact, case-sensitive
  EXPECT_EQ(LanguageIndex("xx"), -1);
  EXPECT_EQ(LanguageIndex(""), -1);
}

TEST(LanguageFromLocale, MapsLocaleIdentifiersToTableRows) {
  // Several identifiers share a row, and identifiers absent from the mapping, 0 among them, land
  // on row 0.
  const std::pair<uint32_t, int> rows[] = {
      {1033, 0},  {1025, 0},   {0, 0},      {2052, 1},  {133124, 1}, {1041, 2},
      {1042, 3},  {1028, 4},   {197636, 4}, {1066, 5},  {1036, 6},   {1057, 7},
      {2064, 8},  {1034, 9},   {2058, 9},   {3082, 9},  {20490, 9},  {21514, 0},
      {1035, 0},  {1055, 10},  {1054, 11},  {1046, 12}, {2070, 12},  {2049, 13},
      {15361, 13}, {7169, 0},  {1049, 14},  {66567, 15}, {1031, 15}, {1045, 16},
      {1086, 17}, {2110, 17},
  };
  for (const auto& [lcid, index] : rows) EXPECT_EQ(LanguageFromLocale(lcid), index) << lcid;
}

// ---- Loading ---------------------------------------------------------------------------------

class SettingsTest : public ContextTest {
 protected:
  // Values no file in these tests holds, to show what a load left alone.
  void Sentinels() {
    // Each sentinel differs from both the defaults and every value the test files hold.
    ctx_.settings.languageType = 7;
    ctx_.settings.gamePath = "/keep";
    ctx_.settings.closeToHide = true;
    ctx_.settings.downloadLimit = true;
    ctx_.settings.downloadSpeed = 77;
    ctx_.settings.predlcLimit = true;
    ctx_.settings.predlcSpeed = 88;
    ctx_.settings.automaticStart = true;
    ctx_.settings.autoUpdate = true;
  }
  std::string SettingsFile() const { return dir_.Path("save/EnvConfig.json"); }
};

TEST_F(SettingsTest, LoadTakesEachMemberOnlyWhenItsTypeFits) {
  Sentinels();
  // Every member has the wrong JSON type or an unfit value: a string for a number, a number for a
  // string, 1 or 0 for a bool, 1.5 for an integer, null, 4294967296, or an array. Each is skipped,
  // an unknown member is ignored, and the load itself still succeeds.
  dir_.Write("save/EnvConfig.json", R"({
    "languageType": "2", "gamePath": 5, "closeToHide": 1, "downloadLimit": "true",
    "downloadSpeed": 1.5, "predlcLimit": null, "predlcSpeed": 4294967296,
    "automaticStart": 0, "autoUpdate": [], "unknown": true })");
  ASSERT_TRUE(ctx_.LoadSettings());
  EXPECT_EQ(ctx_.settings.languageType, 7);
  EXPECT_EQ(ctx_.settings.gamePath, "/keep");
  EXPECT_TRUE(ctx_.settings.closeToHide);
  EXPECT_TRUE(ctx_.settings.downloadLimit);
  EXPECT_EQ(ctx_.settings.downloadSpeed, 77);
  EXPECT_TRUE(ctx_.settings.predlcLimit);
  EXPECT_EQ(ctx_.settings.predlcSpeed, 88);
  EXPECT_TRUE(ctx_.settings.automaticStart);
  EXPECT_TRUE(ctx_.settings.autoUpdate);

  dir_.Write("save/EnvConfig.json", R"({
    "languageType": 3, "gamePath": "/games/ゲーム", "closeToHide": false,
    "downloadLimit": false, "downloadSpeed": 2048.0, "predlcLimit": false,
    "predlcSpeed": -5, "automaticStart": false, "autoUpdate": false })");
  // Here every value fits. 2048.0 is taken as an integer because it has no fraction.
  ASSERT_TRUE(ctx_.LoadSettings());
  EXPECT_EQ(ctx_.settings.languageType, 3);  // Korean is only turned into Japanese at start
  EXPECT_EQ(ctx_.settings.gamePath, "/games/ゲーム");
  EXPECT_FALSE(ctx_.settings.closeToHide || ctx_.settings.downloadLimit || ctx_.settings.predlcLimit ||
               ctx_.settings.automaticStart || ctx_.settings.autoUpdate);
  EXPECT_EQ(ctx_.settings.downloadSpeed, 2048);
  // A negative speed is kept as stored.
  EXPECT_EQ(ctx_.settings.predlcSpeed, -5);  // the window clamps, the file is taken as it is
}

TEST_F(SettingsTest, UnusableFilesFailToLoad) {
  // An empty file, broken JSON, and a root that is an array or a string all fail both loaders. So
  // does a missing settings file, checked below.
  for (const char* text : {"", "{ broken", "[1, 2]", "\"text\""}) {
    dir_.Write("save/EnvConfig.json", text);
    EXPECT_FALSE(ctx_.LoadSettings()) << text;
    dir_.Write("save/Log.json", text);
    EXPECT_FALSE(ctx_.LoadDownloadRecord()) << text;
  }
  fs::remove(SettingsFile());
  EXPECT_FALSE(ctx_.LoadSettings());
}

TEST_F(SettingsTest, SavedSettingsAreStyledSortedAndReadBackUnchanged) {
  ctx_.settings.gamePath = "/home/user/Velmora Game";
  ctx_.settings.languageType = 2;
  ctx_.settings.downloadSpeed = 1024;
  ctx_.settings.autoUpdate = true;
  // The written file has keys in sorted order, tab indentation, " : " separators and a final
  // newline.
  ctx_.SaveSettings();
  EXPECT_EQ(dir_.Read("save/EnvConfig.json"),
            "{\n"
            "\t\"autoUpdate\" : true,\n"
            "\t\"automaticStart\" : false,\n"
            "\t\"closeToHide\" : false,\n"
            "\t\"downloadLimit\" : false,\n"
            "\t\"downloadSpeed\" : 1024,\n"
            "\t\"gamePath\" : \"/home/user/Velmora Game\",\n"
            "\t\"languageType\" : 2,\n"
            "\t\"predlcLimit\" : false,\n"
            "\t\"predlcSpeed\" : 0\n"
            "}\n");
  // Sentinels are reset before reloading, so each value checked below really comes from the file.
  Sentinels();
  ASSERT_TRUE(ctx_.LoadSettings());
  EXPECT_EQ(ctx_.settings.gamePath, "/home/user/Velmora Game");
  EXPECT_EQ(ctx_.settings.languageType, 2);
  EXPECT_EQ(ctx_.settings.downloadSpeed, 1024);
  EXPECT_TRUE(ctx_.settings.autoUpdate);
  EXPECT_FALSE(ctx_.settings.closeToHide || ctx_.settings.automaticStart || ctx_.settings.predlcLimit);
}

TEST_F(SettingsTest, DownloadRecordTakesOnlyUnsignedIntegralNumbers) {
  // The member order is firstInstall, downloadSize, downloadSpeed, downloadTime, downloadVersion,
  // as the checks below read them.
  ctx_.downloadRecord = {false, 11, 22, 33, "keep"};
  // 1 is not a bool, a negative value and 1.5 are not unsigned integers, 2^64 does not fit, and 5
  // is not a string. Every member keeps its prior value.
  dir_.Write("save/Log.json", R"({"firstInstall": 1, "downloadSize": -1,
    "downloadSpeed": 1.5, "downloadTime": 18446744073709551616, "downloadVersion": 5})");
  ASSERT_TRUE(ctx_.LoadDownloadRecord());
  EXPECT_EQ(ctx_.downloadRecord.firstInstall, false);
  EXPECT_EQ(ctx_.downloadRecord.downloadSize, 11u);
  EXPECT_EQ(ctx_.downloadRecord.downloadSpeed, 22u);
  EXPECT_EQ(ctx_.downloadRecord.downloadTime, 33u);
  EXPECT_EQ(ctx_.downloadRecord.downloadVersion, "keep");

  // The largest 64-bit value and one above 32 bits are written and read back exactly.
  ctx_.downloadRecord = {false, 18446744073709551615ull, 4294967296, 7, "10077_0_1"};
  ctx_.SaveDownloadRecord();
  EXPECT_EQ(dir_.Read("save/Log.json"),
            "{\n"
            "\t\"downloadSize\" : 18446744073709551615,\n"
            "\t\"downloadSpeed\" : 4294967296,\n"
            "\t\"downloadTime\" : 7,\n"
            "\t\"downloadVersion\" : \"10077_0_1\",\n"
            "\t\"firstInstall\" : false\n"
            "}\n");
  ctx_.downloadRecord = DownloadRecord{};
  ASSERT_TRUE(ctx_.LoadDownloadRecord());
  EXPECT_EQ(ctx_.downloadRecord.firstInstall, false);
  EXPECT_EQ(ctx_.downloadRecord.downloadSize, 18446744073709551615ull);
  EXPECT_EQ(ctx_.downloadRecord.downloadSpeed, 4294967296u);
  EXPECT_EQ(ctx_.downloadRecord.downloadVersion, "10077_0_1");
}

TEST_F(SettingsTest, ExtraConfigAndGid) {
  // A missing file fails. A file whose member has the wrong type still loads, but
  // installPackageType stays empty.
  EXPECT_FALSE(ctx_.LoadExtraConfig());
  dir_.Write("save/extra_config.txt", R"({"install_package_type": 3})");
  EXPECT_TRUE(ctx_.LoadExtraConfig());  // read, but the member is unusable
  EXPECT_EQ(ctx_.installPackageType, "");
  dir_.Write("save/extra_config.txt", R"({"install_package_type": "steam"})");
  EXPECT_TRUE(ctx_.LoadExtraConfig());
  EXPECT_EQ(ctx_.installPackageType, "steam");

  ctx_.settings.gamePath = dir_.Path("game");
  ctx_.gid = "stale";
  // With no gid file anywhere the gid is cleared. The game folder's save/gid.txt is taken next,
  // and the launcher's own save/gid.txt wins once it exists.
  ctx_.LoadGid();
  EXPECT_EQ(ctx_.gid, "");
  dir_.Write("game/save/gid.txt", "game-gid\n");
  ctx_.LoadGid();
  EXPECT_EQ(ctx_.gid, "game-gid\n");  // whole content, untrimmed
  dir_.Write("save/gid.txt", "own");
  ctx_.LoadGid();
  EXPECT_EQ(ctx_.gid, "own");
}

// ---- Applying a record from the settings window -------------------------------------------------

class ApplySettingsTest : public SettingsTest {
 protected:
  using Report = std::tuple<std::string, std::string, int, int>;

  void SetUp() override {
    SettingsTest::SetUp();
    Prepare();
  }

  // Saves a known file first, so the tests can remove it to see whether ApplySettings writes. The
  // report callback fails the test if it fires a second time in one call.
  void Prepare() {
    ctx_.settings.gamePath = "/games/velmora";
    ctx_.settings.languageType = 2;
    ctx_.languageCode = "ja";
    ctx_.SaveSettings();
    ctx_.onDownloadLimitChanged = [this](int mode) { modes_.push_back(mode); };
    ctx_.onSettingsReport = [this](const std::string& autostart, const std::string& close,
                                   int down, int predlc) {
      ASSERT_FALSE(report_.has_value()) << "reported twice";
      report_ = Report{autostart, close, down, predlc};
    };
  }

  // Returns a copy, so a row can change a record without touching the context.
  Settings Current() const { return ctx_.settings; }

  std::vector<int> modes_;
  std::optional<Report> report_;
};

TEST_F(ApplySettingsTest, AnIdenticalRecordWritesAndReportsNothing) {
  // With the file gone, any write would make it appear again.
  fs::remove(SettingsFile());
  ctx_.ApplySettings(Current());
  EXPECT_FALSE(fs::exists(SettingsFile()));
  EXPECT_FALSE(report_.has_value());
  EXPECT_TRUE(modes_.empty());
  EXPECT_FALSE(ctx_.languageChanged);
}

TEST_F(ApplySettingsTest, EachChangeIsStoredSavedReAppliedAndReported) {
  struct Row {
    const char* name;
    void (*change)(Settings&);
    std::vector<int> modes;
    Report report;
    bool languageChanged;
  };
  // Mode 0 is emitted when a download speed or limit changes, and 1 for the pre-download ones. The
  // report gives the autostart and close strings ("" when unchanged), and each speed only while
  // its limit is on, so a speed change with the limit off reports 0.
  const Row rows[] = {
      {"download speed only, limit off", [](Settings& r) { r.downloadSpeed = 500; },
       {0}, {"", "", 0, 0}, false},
      {"download limit on", [](Settings& r) {
         r.downloadLimit = true;
         r.downloadSpeed = 500;
       },
       {0}, {"", "", 500, 0}, false},
      {"pre-download limit", [](Settings& r) {
         r.predlcLimit = true;
         r.predlcSpeed = 300;
       },
       {1}, {"", "", 0, 300}, false},
      {"both limits", [](Settings& r) {
         r.downloadSpeed = 1;
         r.predlcSpeed = 2;
       },
       {0, 1}, {"", "", 0, 0}, false},
      {"close to tray", [](Settings& r) { r.closeToHide = true; }, {}, {"", "1", 0, 0},
       false},
      {"language", [](Settings& r) { r.languageType = 6; }, {}, {"", "", 0, 0}, true},
      {"game folder", [](Settings& r) { r.gamePath = "/games/velmora2"; }, {},
       {"", "", 0, 0}, false},
      {"auto update", [](Settings& r) { r.autoUpdate = true; }, {}, {"", "", 0, 0},
       false},
  };
  for (const Row& row : rows) {
    // Each row starts a fresh context on the same folder and saved file, so rows do not see each
    // other's changes.
    Reset();  // a fresh context for each row, in the same folder
    ctx_.launcherDir = dir_.path();
    Prepare();
    modes_.clear();
    report_.reset();
    // Removed so the reload below proves that ApplySettings wrote the file.
    fs::remove(SettingsFile());
    Settings record = Current();
    row.change(record);
    ctx_.ApplySettings(record);
    EXPECT_EQ(modes_, row.modes) << row.name;
    ASSERT_TRUE(report_.has_value()) << row.name;
    EXPECT_EQ(*report_, row.report) << row.name;
    EXPECT_EQ(ctx_.languageChanged, row.languageChanged) << row.name;
    EXPECT_TRUE(Current() == record) << row.name;
    // The file was written once and holds the same.
    Reset();
    ctx_.launcherDir = dir_.path();
    ASSERT_TRUE(ctx_.LoadSettings()) << row.name;
    EXPECT_TRUE(Current() == record) << row.name;
  }
}

TEST_F(ApplySettingsTest, ALanguageBeyondTheTableFallsBackToEnglishCode) {
  Settings record = Current();
  // 40 is past the table. It is stored as given, but the code falls back to "en" and the change is
  // still flagged.
  record.languageType = 40;
  ctx_.ApplySettings(record);
  EXPECT_EQ(ctx_.settings.languageType, 40);
  EXPECT_EQ(ctx_.languageCode, "en");
  EXPECT_TRUE(ctx_.languageChanged);
}

TEST_F(ApplySettingsTest, AutostartIsWrittenAndRemoved) {
  Settings record = Current();
  record.automaticStart = true;
  ctx_.ApplySettings(record);
  EXPECT_TRUE(ctx_.settings.automaticStart);
  ASSERT_TRUE(report_.has_value());
  EXPECT_EQ(std::get<0>(*report_), "1");
  // The entry named "VLMLauncher" holds this executable's path as a command line. Turning
  // autostart off removes it, and reading it then returns "".
  EXPECT_EQ(platform::ReadAutostart("VLMLauncher"),
            platform::JoinCommandLine({platform::ExecutablePath()}));

  report_.reset();
  record.automaticStart = false;
  ctx_.ApplySettings(record);
  EXPECT_FALSE(ctx_.settings.automaticStart);
  ASSERT_TRUE(report_.has_value());
  EXPECT_EQ(std::get<0>(*report_), "0");
  EXPECT_EQ(platform::ReadAutostart("VLMLauncher"), "");
}

TEST_F(ApplySettingsTest, AutostartThatCannotBeWrittenStaysOffAndReportsZero) {
  // Skipped on platforms whose autostart entries are not files in a folder.
  if (platform::AutostartDir().empty()) GTEST_SKIP() << "autostart entries are not files here";
  // A file where the folder should be: not even root can create the entry.
  dir_.Write("blocker", "");
  ::setenv("VLM_AUTOSTART_DIR", dir_.Path("blocker/autostart").c_str(), 1);
  Settings record = Current();
  record.automaticStart = true;
  ctx_.ApplySettings(record);
  // The setting stays off and "0" is reported in the autostart slot.
  EXPECT_FALSE(ctx_.settings.automaticStart);
  ASSERT_TRUE(report_.has_value());
  EXPECT_EQ(*report_, (Report{"0", "", 0, 0}));
  // Set on in memory first, so the reload must turn it off from the file.
  ctx_.settings.automaticStart = true;
  ASSERT_TRUE(ctx_.LoadSettings());
  EXPECT_FALSE(ctx_.settings.automaticStart);  // the file says off as well
}

}  // namespace
}  // namespace vlm::core
