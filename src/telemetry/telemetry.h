#pragma once

// Usage reports. The five entry points may be called from any thread: they copy their
// arguments and post the work to the worker thread, which reads the launcher's values
// when the work runs, builds the record and sends or queues it through the download
// engine. Nothing here reports failure; a record that cannot be delivered is lost.

#include <string>

#include "telemetry/report_values.h"

namespace vlm::telemetry {

// A click in the windows; queued for the tracking endpoint.
void ReportUiClick(const std::string& uitype, const std::string& action);
// A milestone; sent at once to the tracking endpoint.
void ReportLauncherDetail(const std::string& actionId, const std::string& speed = {},
                          const std::string& size = {}, const std::string& seconds = {});
// Launcher activity; sent at once when `immediate`, else queued.
void ReportLauncher(const std::string& printInfo, const std::string& speed,
                    const std::string& size, const std::string& actionType,
                    const std::string& step, bool immediate);
// Settings changed; queued. Limits in KB/s, 0 when the limit is off.
void ReportSettings(const std::string& autostart, const std::string& closeSet, int installLimit,
                    int preInstallLimit);
// An attribution milestone; sent at once to the attribution endpoint.
void ReportAttributionEvent(const std::string& eventName, const std::string& value1 = {},
                            const std::string& value2 = {}, const std::string& value3 = {});

// Worker thread, from the current job's statistics. The speed of the job so far as
// launcher activity `action`; nothing when there is no speed estimate.
void ReportSpeed(const std::string& action);
// Speed, size and time of the job into the download record, then the detail milestone
// `actionId` and the attribution event `eventName`. With `onlyWhenMoving`, nothing
// happens while there is no speed estimate.
void ReportDownloadStats(const std::string& actionId, const std::string& eventName,
                         bool onlyWhenMoving);

// The four reports of a main-button action ("install", "play", "continue", "update");
// the same reports go out when the action starts by itself. Any thread.
void ReportMainAction(const std::string& action);
// A community or menu link opened: the key without a leading "Forum_". Any thread.
void ReportLinkOpened(const std::string& linkKey);

// The language the windows show; the UI calls this whenever it switches. Until then
// the setting's language code is reported. Any thread.
void SetUiLanguage(const std::string& code);

// Reads what the records carry (worker thread).
ReportValues GatherReportValues();

// Connects the reports to the hooks of the context, the download engine and the
// update pipeline. Called once before the worker starts.
void InstallTelemetry();

}  // namespace vlm::telemetry
