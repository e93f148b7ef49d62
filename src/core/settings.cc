// The user's settings, the download record, the packaging descriptor and the account
// marker, all kept in the launcher's save folder; and the language table.

#include <json/json.h>

#include "base/thread_registry.h"
#include "core/launcher_context.h"
#include "core/messages.h"
#include "platform/platform.h"
#include "util/file_util.h"

namespace vlm::core {

// Row order defines the index stored as languageType and the values LanguageFromLocale returns.
// Reordering rows changes what saved settings and the locale map point to.
const LanguageRow kLanguageTable[kLanguageCount] = {
    {"en", "STRING_LANG_ENGLAND"},      {"zh_CN", "STRING_LANG_CHINA"},
    {"ja", "STRING_LANG_JAPANESE"},     {"ko", "STRING_LANG_KOREAN"},
    {"zh_TW", "STRING_LANG_TAIWAN"},    {"vi", "STRING_LANG_VIETNAMESE"},
    {"fr", "STRING_LANG_FRENCH"},       {"id", "STRING_LANG_INDONESIAN"},
    {"it", "STRING_LANG_ITALIAN"},      {"es", "STRING_LANG_SPAISH"},
    {"tr", "STRING_LANG_TURKIC"},       {"th", "STRING_LANG_THAI"},
    {"pt_BR", "STRING_LANG_PORTGUESE"}, {"ar", "STRING_LANG_ARABIC"},
    {"ru", "STRING_LANG_RUSSIAN"},      {"de", "STRING_LANG_GERMAN"},
    {"pl", "STRING_LANG_POLISH"},       {"ms", "STRING_LANG_MALAY"},
};

const char* LanguageCode(int index) {
  // Any index outside the table, such as -1, falls back to "en".
  return index >= 0 && index < kLanguageCount ? kLanguageTable[index].code : "en";
}

int LanguageIndex(const std::string& code) {
  // An exact, case-sensitive match: "zh-CN" with a hyphen returns -1.
  for (int i = 0; i < kLanguageCount; ++i) {
    if (code == kLanguageTable[i].code) return i;
  }
  return -1;
}

// Returns a row index of kLanguageTable. For example, 1041 returns 2, the "ja" row, and 2070
// returns 12, the "pt_BR" row.
int LanguageFromLocale(uint32_t lcid) {
  switch (lcid) {
    case 2052: case 133124:
      return 1;
    case 1041:
      return 2;
    case 1042:
      return 3;
    case 1028: case 3076: case 4100: case 5124: case 197636:
      return 4;
    case 1066:
      return 5;
    case 1036:
      return 6;
    case 1057:
      return 7;
    case 1040: case 2064:
      return 8;
    case 1055:
      return 10;
    case 1054:
      return 11;
    case 1046: case 2070:
      return 12;
    case 2049: case 3073: case 4097: case 5121: case 6145:
    case 11265: case 12289: case 13313: case 14337: case 15361:
      return 13;
    case 1049:
      return 14;
    case 1031: case 2055: case 3079: case 4103: case 5127: case 66567:
      return 15;
    case 1045:
      return 16;
    case 1086: case 2110:
      return 17;
    // Unlisted values go on to the arithmetic test below. 3082 is 1034 + 2×1024 and returns 9
    // ("es"), while 1035 leaves a remainder of 1 and ends at 0 ("en").
    default:
      break;
  }
  // Spanish: every regional variant of primary language 0x0A up to 20490.
  if (lcid >= 1034 && lcid <= 20490 && (lcid - 1034) % 1024 == 0) return 9;
  return 0;
}

namespace {

// The first four names are files inside SaveDir(); "Log.json" holds the download record and
// "extra_config.txt" is read as JSON.
constexpr const char* kSettingsFile = "EnvConfig.json";
constexpr const char* kDownloadRecordFile = "Log.json";
constexpr const char* kExtraConfigFile = "extra_config.txt";
constexpr const char* kGidFile = "gid.txt";
// SetAutostart and RemoveAutostart both use this name, so an entry can only be removed under the
// same name it was created with.
constexpr const char* kAutostartName = "VLMLauncher";

// A JSON object read from `path`; false when unreadable, unparsable or not an object.
bool ReadJsonObject(const std::string& path, Json::Value& root) {
  std::string text;
  // Short-circuits: parsing is skipped when the read fails, and a valid array or number still
  // returns false.
  return util::ReadFileToString(path, text) && util::ParseJson(text, root) && root.isObject();
}

void TakeBool(const Json::Value& root, const char* key, bool& field) {
  const Json::Value& value = root[key];
  // A missing or wrong-typed member leaves the field unchanged, so defaults and earlier values
  // survive a partial or hand-edited file.
  if (value.isBool()) field = value.asBool();
}

void TakeInt32(const Json::Value& root, const char* key, int32_t& field) {
  const Json::Value& value = root[key];
  // isInt rejects values outside int32, so 3000000000 leaves the field as it was.
  if (value.isInt()) field = value.asInt();
}

void TakeUInt64(const Json::Value& root, const char* key, uint64_t& field) {
  const Json::Value& value = root[key];
  // isUInt64 rejects negative numbers, so -1 keeps the old value.
  if (value.isUInt64()) field = value.asUInt64();
}

void TakeString(const Json::Value& root, const char* key, std::string& field) {
  const Json::Value& value = root[key];
  if (value.isString()) field = value.asString();
}

}  // namespace

// Returns false without touching `settings` when the file is missing or unparsable. Otherwise only
// the members present with the right type are applied.
bool LauncherContext::LoadSettings() {
  Json::Value root;
  if (!ReadJsonObject(util::JoinPath(SaveDir(), kSettingsFile), root)) return false;
  TakeInt32(root, "languageType", settings.languageType);
  TakeString(root, "gamePath", settings.gamePath);
  TakeBool(root, "closeToHide", settings.closeToHide);
  TakeBool(root, "downloadLimit", settings.downloadLimit);
  TakeInt32(root, "downloadSpeed", settings.downloadSpeed);
  TakeBool(root, "predlcLimit", settings.predlcLimit);
  TakeInt32(root, "predlcSpeed", settings.predlcSpeed);
  TakeBool(root, "automaticStart", settings.automaticStart);
  TakeBool(root, "autoUpdate", settings.autoUpdate);
  return true;
}

void LauncherContext::SaveSettings() {
  Json::Value root(Json::objectValue);
  root["languageType"] = settings.languageType;
  root["gamePath"] = settings.gamePath;
  root["closeToHide"] = settings.closeToHide;
  root["downloadLimit"] = settings.downloadLimit;
  root["downloadSpeed"] = settings.downloadSpeed;
  root["predlcLimit"] = settings.predlcLimit;
  root["predlcSpeed"] = settings.predlcSpeed;
  root["automaticStart"] = settings.automaticStart;
  // Writes all nine fields, so keys that LoadSettings ignored earlier are not kept.
  root["autoUpdate"] = settings.autoUpdate;
  // A failed write must not stop the launcher; the next save tries again.
  (void)util::WriteFileAtomic(util::JoinPath(SaveDir(), kSettingsFile), util::StyledJson(root));
}

bool LauncherContext::LoadDownloadRecord() {
  Json::Value root;
  if (!ReadJsonObject(util::JoinPath(SaveDir(), kDownloadRecordFile), root)) return false;
  TakeBool(root, "firstInstall", downloadRecord.firstInstall);
  TakeUInt64(root, "downloadSize", downloadRecord.downloadSize);
  TakeUInt64(root, "downloadSpeed", downloadRecord.downloadSpeed);
  TakeUInt64(root, "downloadTime", downloadRecord.downloadTime);
  TakeString(root, "downloadVersion", downloadRecord.downloadVersion);
  return true;
}

void LauncherContext::SaveDownloadRecord() {
  Json::Value root(Json::objectValue);
  root["firstInstall"] = downloadRecord.firstInstall;
  // Wrapped as Json::UInt64 so the value is stored as an unsigned 64-bit integer.
  root["downloadSize"] = Json::UInt64(downloadRecord.downloadSize);
  root["downloadSpeed"] = Json::UInt64(downloadRecord.downloadSpeed);
  root["downloadTime"] = Json::UInt64(downloadRecord.downloadTime);
  root["downloadVersion"] = downloadRecord.downloadVersion;
  (void)util::WriteFileAtomic(util::JoinPath(SaveDir(), kDownloadRecordFile),
                              util::StyledJson(root));
}

bool LauncherContext::LoadExtraConfig() {
  Json::Value root;
  if (!ReadJsonObject(util::JoinPath(SaveDir(), kExtraConfigFile), root)) return false;
  // Only "install_package_type" is read; other members of the file are ignored.
  TakeString(root, "install_package_type", installPackageType);
  return true;
}

void LauncherContext::LoadGid() {
  // Cleared first, so gid stays empty when neither file exists.
  gid.clear();
  const std::string own = util::JoinPath(SaveDir(), kGidFile);
  // The save folder's own file takes precedence; the game folder is consulted only when it is
  // absent. The file's whole text becomes gid, without trimming.
  if (util::FileExists(own)) {
    util::ReadFileToString(own, gid);
    return;
  }
  const std::string game = util::JoinPath(GamePath("save"), kGidFile);
  // The game folder's file counts only when a game path is set.
  if (!settings.gamePath.empty() && util::FileExists(game)) util::ReadFileToString(game, gid);
}

void LauncherContext::ChangeGameFolder(const std::string& folder) {
  Settings record = settings;
  record.gamePath = folder;
  // Applied on the UI thread before the task is posted, so the worker reads the new game path when
  // it reloads the local version.
  ApplySettings(record, SettingsReport::kQuiet);
  base::ThreadRegistry::PostTask(base::kWorkerThread, [this] {
    LoadLocalGameVersion();
    PostToUi(kMsgRefreshMain, 0, 0);
  });
}

// Must run on the UI thread. The lock covers only the field updates; saving and the callbacks run
// after it is released.
void LauncherContext::ApplySettings(const Settings& record, SettingsReport report) {
  bool changed = false;
  bool languageSwitched = false;
  bool downloadLimitChanged = false;
  bool predlcLimitChanged = false;
  std::string closeReport;
  std::string autostartReport;
  VLM_CHECK_THREAD(uiThread_);
  // An identical record returns before any lock is taken or any report is made.
  if (record == settings) return;

  std::unique_lock<std::mutex> hold(settingsLock_);
  if (record.languageType != settings.languageType) {
    settings.languageType = record.languageType;
    languageCode = LanguageCode(settings.languageType);
    languageSwitched = changed = true;
  }
  if (record.gamePath != settings.gamePath) {
    settings.gamePath = record.gamePath;
    changed = true;
  }
  if (record.closeToHide != settings.closeToHide) {
    settings.closeToHide = record.closeToHide;
    // "1" means hiding on close, "2" means not hiding. Left empty when unchanged, and the report
    // carries that empty text.
    closeReport = settings.closeToHide ? "1" : "2";
    changed = true;
  }
  // A change to either the speed or the limit flag raises the same notice; `changed` picks both up
  // at the merge below.
  if (record.downloadSpeed != settings.downloadSpeed) {
    settings.downloadSpeed = record.downloadSpeed;
    downloadLimitChanged = true;
  }
  if (record.downloadLimit != settings.downloadLimit) {
    settings.downloadLimit = record.downloadLimit;
    downloadLimitChanged = true;
  }
  if (record.predlcSpeed != settings.predlcSpeed) {
    settings.predlcSpeed = record.predlcSpeed;
    predlcLimitChanged = true;
  }
  if (record.predlcLimit != settings.predlcLimit) {
    settings.predlcLimit = record.predlcLimit;
    predlcLimitChanged = true;
  }
  changed = changed || downloadLimitChanged || predlcLimitChanged;
  if (record.automaticStart != settings.automaticStart) {
    // The stored value follows what the system reports, not the request. If SetAutostart fails
    // (below 0), automaticStart stays false even though it was asked for.
    if (record.automaticStart) {
      // Only an entry that really starts us counts as on.
      std::string executable = platform::ExecutablePath();
      // Falls back to LauncherExecutable() when the running executable's path cannot be found.
      if (executable.empty()) executable = LauncherExecutable();
      // Quoted as one argument: the launcher may live in a folder with blanks.
      settings.automaticStart =
          platform::SetAutostart(kAutostartName, platform::JoinCommandLine({executable})) >= 0;
    } else {
      settings.automaticStart = false;
      platform::RemoveAutostart(kAutostartName);
    }
    // "1" or "0", and empty when autostart did not change.
    autostartReport = settings.automaticStart ? "1" : "0";
    changed = true;
  }
  if (record.autoUpdate != settings.autoUpdate) {
    settings.autoUpdate = record.autoUpdate;
    changed = true;
  }
  hold.unlock();
  // Saved once, after every field has been applied.
  if (changed) SaveSettings();

  // Argument 0 means the download limit and 1 means the predownload limit; both may fire in one
  // call.
  if (downloadLimitChanged && onDownloadLimitChanged) onDownloadLimitChanged(0);
  if (predlcLimitChanged && onDownloadLimitChanged) onDownloadLimitChanged(1);
  // Only set here, never cleared.
  if (languageSwitched) languageChanged = true;
  if (changed && report == SettingsReport::kSend && onSettingsReport) {
    // A limit that is off is reported as 0: with downloadLimit false and downloadSpeed 500, the
    // report carries 0.
    onSettingsReport(autostartReport, closeReport, settings.downloadLimit ? settings.downloadSpeed : 0,
                     settings.predlcLimit ? settings.predlcSpeed : 0);
  }
}

}  // namespace vlm::core
