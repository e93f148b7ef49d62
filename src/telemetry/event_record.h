#pragma once

// The four kinds of usage record sent to the tracking endpoint. Each is one flat JSON
// object, written compact, in UTF-8, with its members in ascending name order.

#include <cstdint>
#include <ctime>
#include <string>

#include "telemetry/report_values.h"

namespace vlm::telemetry {

// "kvrolepcstarteruiclick": a click in the windows. `action` is sent in lower case.
std::string BuildUiClickRecord(const ReportValues& values, const std::string& uitype,
                               const std::string& action);

// "kvrolepclauncherdetail": milestones. The speed, size and time members (and the
// job's speed statistics) belong only to the pause and download-finished milestones.
std::string BuildLauncherDetailRecord(const ReportValues& values, const std::string& actionId,
                                      const std::string& speed, const std::string& size,
                                      const std::string& seconds);

// "kvrolepclauncher": launcher activity. `actionType` and `step` are sent in lower case.
std::string BuildLauncherRecord(const ReportValues& values, const std::string& printInfo,
                                const std::string& speed, const std::string& size,
                                const std::string& actionType, const std::string& step);

// "kvrolepcstartersetting": settings changed. An empty `autostart` or `closeSet` means
// that setting did not change and its member is left out.
std::string BuildSettingsRecord(const ReportValues& values, const std::string& autostart,
                                const std::string& closeSet, int installLimit,
                                int preInstallLimit);

// "1" when a pre-downloaded version is ready to install and the game is being started
// or runs, "0" when it is ready and the game is not running, "-1" otherwise.
std::string IfInstallPlay(const ReportValues& values, bool gameStarted);

// Bytes per second as MiB per second, bytes as GiB: "%.3f" of a single-precision quotient.
std::string FormatMiBPerSecond(int64_t bytesPerSecond);
std::string FormatGiB(int64_t bytes);

// UTC "YYYY-MM-DD" and "YYYY-MM-DD hh:mm:ss" of one clock reading.
std::string EventDate(std::time_t now);
std::string EventTime(std::time_t now);

// ASCII letters lowered; other bytes (UTF-8 included) unchanged.
std::string AsciiLower(std::string text);

}  // namespace vlm::telemetry
