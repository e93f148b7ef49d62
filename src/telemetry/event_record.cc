/*
 * Builds the four JSON tracking records. Each builder starts from Common, which sets the log type,
 * the game id, the package type, and a date and time taken from one clock reading. It then adds
 * its own members and serializes them with Compact. The detail record adds job statistics only for
 * the action ids CarriesJobStatistics names, and the settings record leaves out empty settings.
 * Dates are in UTC, and sizes and speeds are float quotients printed to three decimals.
 */
#include "telemetry/event_record.h"

#include <json/json.h>

#include <cstdio>

#include "core/version_map.h"

namespace vlm::telemetry {
namespace {

// The byte form the tracking endpoint parses: no white space, UTF-8 left unescaped.
// Json::Value keeps object members ordered by name, which gives the ascending order.
std::string Compact(const Json::Value& record) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, record);
}

// The members every record starts with.
Json::Value Common(const char* logType, const ReportValues& values) {
  Json::Value record(Json::objectValue);
  record["log_type"] = logType;
  record["game_id"] = kGameId;
  record["install_package_type"] = values.installPackageType;
  // Both come from the same `values.now`, so the date and time cannot straddle a midnight.
  record["event_date"] = EventDate(values.now);
  record["event_time"] = EventTime(values.now);
  return record;
}

bool CarriesJobStatistics(const std::string& actionId) {
  // Compared as strings: "15" matches, "015" does not.
  return actionId == "15" || actionId == "17" || actionId == "22";
}

std::tm UtcOf(std::time_t now) {
  std::tm utc{};
  // The reentrant form fills the caller's struct, so concurrent calls do not share a buffer.
  gmtime_r(&now, &utc);
  return utc;
}

std::string FormatQuotient(int64_t amount, float unit) {
  char text[64];
  // The amount is converted to float first, so very large values lose their low digits. For
  // example, 1572864 / 1048576 gives "1.500".
  std::snprintf(text, sizeof(text), "%.3f", static_cast<float>(amount) / unit);
  return text;
}

}  // namespace

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    // Only 'A' to 'Z' change, so bytes of UTF-8 sequences, all at or above 0x80, pass through.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string FormatMiBPerSecond(int64_t bytesPerSecond) {
  return FormatQuotient(bytesPerSecond, 1048576.0f);
}

// 536870912 bytes gives "0.500".
std::string FormatGiB(int64_t bytes) { return FormatQuotient(bytes, 1073741824.0f); }

std::string EventDate(std::time_t now) {
  std::tm utc = UtcOf(now);
  char text[32];
  // tm_year counts from 1900 and tm_mon from zero: time 0 gives "1970-01-01".
  std::snprintf(text, sizeof(text), "%4d-%02d-%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday);
  return text;
}

std::string EventTime(std::time_t now) {
  std::tm utc = UtcOf(now);
  char text[32];
  // The leading space separates the date from the time: "1970-01-01 00:00:00".
  std::snprintf(text, sizeof(text), " %02d:%02d:%02d", utc.tm_hour, utc.tm_min, utc.tm_sec);
  return EventDate(now) + text;
}

std::string BuildUiClickRecord(const ReportValues& values, const std::string& uitype,
                               const std::string& action) {
  Json::Value record = Common("kvrolepcstarteruiclick", values);
  record["pc_id"] = values.deviceId;
  record["uitype"] = uitype;
  record["action"] = AsciiLower(action);
  return Compact(record);
}

std::string BuildLauncherDetailRecord(const ReportValues& values, const std::string& actionId,
                                      const std::string& speed, const std::string& size,
                                      const std::string& seconds) {
  Json::Value record = Common("kvrolepclauncherdetail", values);
  // Both members carry the machine GUID.
  record["idfa"] = values.machineGuid;
  record["machine_guid"] = values.machineGuid;
  record["channel"] = values.gid;
  record["game_version"] = values.localGameVersion;
  record["download_game_version"] = values.remoteMapVersion;
  record["language"] = values.languageCode;
  record["cpu"] = values.cpuName;
  record["system_type"] = "win";
  record["system_ver"] = values.osVersion;
  record["action_id"] = actionId;
  record["pkg"] = kPackageId;
  record["ip"] = values.publicIp;
  // An unknown country is left out rather than sent empty.
  if (!values.country.empty()) record["country"] = values.country;
  // The speed, size and seconds arrive already formatted; only the lowest and highest speeds are
  // formatted here, from bytes per second.
  if (CarriesJobStatistics(actionId)) {
    record["speed"] = speed;
    record["size"] = size;
    record["download_time"] = seconds;
    record["lowest_speed"] = FormatMiBPerSecond(values.lowestSpeed);
    record["highest_speed"] = FormatMiBPerSecond(values.highestSpeed);
    record["lowest_speed_location"] = values.lowestSpeedLocation;
  }
  return Compact(record);
}

std::string IfInstallPlay(const ReportValues& values, bool gameStarted) {
  if (values.predownloadVersion.empty()) return "-1";
  // Only a result of exactly 1 counts as ready; any other result gives "-1".
  if (core::CompareVersions(values.predownloadVersion, values.localGameVersion,
                            values.remoteMapVersion) == 1) {
    return gameStarted || values.gameRunning ? "1" : "0";
  }
  return "-1";
}

std::string BuildLauncherRecord(const ReportValues& values, const std::string& printInfo,
                                const std::string& speed, const std::string& size,
                                const std::string& actionType, const std::string& step) {
  Json::Value record = Common("kvrolepclauncher", values);
  // Lowered once, so "Pre_Install" matches the comparison and is sent lowered too.
  const std::string lowerStep = AsciiLower(step);
  std::string info = printInfo;
  if (lowerStep == "pre_install") {
    // "rungame" only marks the game start for the pre-download flag; it is not sent.
    const bool gameStarted = info == "rungame";
    if (gameStarted) info.clear();
    record["if_install_play"] = IfInstallPlay(values, gameStarted);
  }
  record["machine_guid"] = values.machineGuid;
  record["pc_id"] = values.deviceId;
  record["action_type"] = AsciiLower(actionType);
  record["step"] = lowerStep;
  record["language"] = values.languageCode;
  record["install_game_path"] = values.gamePath;
  record["install_launcher_path"] = values.launcherPath;
  record["speed"] = speed;
  // The integer settings are sent as decimal strings.
  record["limit_speed"] = std::to_string(values.downloadSpeedSetting);
  record["size"] = size;
  record["ip"] = values.publicIp;
  record["system_language"] = values.uiLanguage;
  record["system"] = values.osName;
  record["lowest_speed"] = FormatMiBPerSecond(values.lowestSpeed);
  record["highest_speed"] = FormatMiBPerSecond(values.highestSpeed);
  record["lowest_speed_location"] = values.lowestSpeedLocation;
  record["game_version"] = values.localGameVersion;
  record["download_game_version"] = values.remoteGameVersion;
  record["left_capacity"] = FormatGiB(static_cast<int64_t>(values.freeBytes));
  record["print_info"] = info;
  return Compact(record);
}

std::string BuildSettingsRecord(const ReportValues& values, const std::string& autostart,
                                const std::string& closeSet, int installLimit,
                                int preInstallLimit) {
  Json::Value record = Common("kvrolepcstartersetting", values);
  record["pc_id"] = values.deviceId;
  record["language"] = values.languageCode;
  record["machine_guid"] = values.machineGuid;
  if (!autostart.empty()) record["if_autostart"] = autostart;
  if (!closeSet.empty()) record["close_set"] = closeSet;
  // Unlike autostart and close_set, both limits are always present.
  record["install_speed_limit"] = std::to_string(installLimit);
  record["pre_install_speed_limit"] = std::to_string(preInstallLimit);
  return Compact(record);
}

}  // namespace vlm::telemetry
