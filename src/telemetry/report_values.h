#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace vlm::telemetry {

inline constexpr const char* kGameId = "10043";
inline constexpr const char* kPackageId = "com.tarvelgames.vlm.pc.jp";
// What the engine's lowest speed holds before a job has a real estimate.
inline constexpr int64_t kNoLowestSpeed = 100000000000;

// Everything a record or the attribution query says about the machine and the
// launcher, read once when the report is built on the worker thread. Keeping the
// builders on this snapshot makes their output a pure function of it.
struct ReportValues {
  // Machine facts; empty when the system does not tell.
  std::string machineGuid;
  std::string cpuName;
  std::string osVersion;
  std::string osName;
  std::string country;  // ISO 3166 code of the default locale
  std::string deviceId;

  // Launcher state.
  std::string installPackageType;
  std::string gid;
  std::string languageCode;  // the setting
  std::string uiLanguage;    // the language the windows show right now
  std::string gamePath;
  std::string launcherPath;
  std::string localGameVersion;
  std::string remoteGameVersion;
  std::string remoteMapVersion;
  std::string predownloadVersion;
  std::string publicIp;
  int32_t downloadSpeedSetting = 0;  // KB/s, whether or not the limit is on
  uint64_t freeBytes = 0;            // free to the user on the drive of gamePath
  bool gameRunning = false;

  // Statistics of the current download job (bytes per second).
  int64_t lowestSpeed = kNoLowestSpeed;
  int64_t highestSpeed = 0;
  std::string lowestSpeedLocation;

  std::time_t now = 0;  // one clock reading for date and time
};

}  // namespace vlm::telemetry
