/*
 * Turns launcher events into usage reports. Each public report call copies its arguments into a
 * task posted to the worker thread. When the task runs, it takes a fresh ReportValues snapshot
 * through GatherReportValues, hands it to a record builder and passes the result to the download
 * engine, which sends it at once or queues it. The only state kept here is the UI language, shared
 * between any thread and the worker under a mutex. The statistics reports read the current job
 * from the engine and write it back into the context's download record, and InstallTelemetry
 * connects all of this to the hooks of the context, the engine and, when built in, the pipeline.
 */
#include "telemetry/telemetry.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <utility>

#include "base/thread_registry.h"
#include "base/tick.h"
#include "core/game_client.h"
#include "core/game_control.h"
#include "core/launcher_context.h"
#include "download/download_manager.h"
#include "platform/platform.h"
#include "telemetry/attribution_query.h"
#include "telemetry/event_record.h"

#ifdef VLM_TELEMETRY_WITH_PIPELINE
#include "pipeline/gate_document.h"
#include "pipeline/pipeline.h"
#endif

namespace vlm::telemetry {
namespace {

using download::DownloadManager;

// Guards uiLanguage and uiLanguageKnown, which SetUiLanguage writes from any thread and
// GatherReportValues reads on the worker.
std::mutex uiLanguageLock;
std::string uiLanguage;
// Stays false until the first SetUiLanguage call; until then reports carry the setting's language
// code instead.
bool uiLanguageKnown = false;

// Callers never wait: the record is built and sent on the worker. When the worker is
// gone the work is dropped, like the queued records it would have sent.
void OnWorker(base::Task work) {
  // The task goes to the worker even when the caller is already on it, so the record is always
  // built later from the values at that moment.
  base::ThreadRegistry::PostTask(base::kWorkerThread, std::move(work));
}

// Hands a record to the engine's tracking endpoint with the immediate flag off, so the engine
// queues it rather than sending it now.
void Queue(const std::string& record) {
  auto& engine = DownloadManager::Instance();
  engine.SendReport(record, engine.trackingUrl, false);
}

// The launcher's base folder as a full path: the relative "." the launcher works with
// says nothing to whoever reads the record.
std::string LauncherFolder() {
  const auto& ctx = core::LauncherContext::Instance();
  // absolute can fail; in that case the launcher's own form of the folder is reported rather than
  // nothing.
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(ctx.LauncherDir(), error);
  if (error) return ctx.LauncherDir();
  // Normalizing removes "." and ".." parts; the loop below then drops trailing separators but
  // keeps a lone one, so a root folder stays a path.
  std::string text = folder.lexically_normal().string();
  while (text.size() > 1 && text.back() == platform::kPathSeparator) text.pop_back();
  return text;
}

// Empty when the pipeline is not built in, which leaves ReportValues::deviceId empty.
std::string DeviceIdentifier() {
#ifdef VLM_TELEMETRY_WITH_PIPELINE
  return pipeline::DeviceId();
#else
  return {};
#endif
}

// Speed, bytes and seconds of the current job since the last statistics report.
struct JobFigures {
  int64_t seconds = 0;
  int64_t bytes = 0;
  int64_t speed = 0;
};

JobFigures MeasureJob() {
  const auto& engine = DownloadManager::Instance();
  const auto& record = core::LauncherContext::Instance().downloadRecord;
  JobFigures figures;
  // Whole seconds since the job started, truncated, so a job younger than one second gives 0.
  figures.seconds = base::TickDiff(base::TickCount(), engine.jobStartTick) / 1000;
  // The record's size belongs to an earlier report; a new job starts below it, and
  // a negative count would only mislead.
  figures.bytes =
      std::max<int64_t>(0, engine.sampledBytes - static_cast<int64_t>(record.downloadSize));
  // The average speed over the job. With 0 seconds, where dividing is impossible, the engine's
  // current speed is used instead. Example: sampledBytes 600 MiB and a record size of 100 MiB over
  // 50 s give 500 MiB and 10 MiB/s.
  figures.speed = figures.seconds != 0 ? figures.bytes / figures.seconds : engine.currentSpeed;
  return figures;
}

}  // namespace

// Runs on the worker when a posted report executes, so each record shows the launcher as it is
// then, not when the report was asked for.
ReportValues GatherReportValues() {
  const auto& ctx = core::LauncherContext::Instance();
  const auto& engine = DownloadManager::Instance();
  ReportValues values;
  values.machineGuid = platform::MachineId();
  values.cpuName = platform::CpuName();
  values.osVersion = platform::OsVersion();
  values.osName = platform::OsName();
  values.country = platform::UserCountryCode();
  values.deviceId = DeviceIdentifier();

  values.installPackageType = ctx.installPackageType;
  values.gid = ctx.gid;
  // The settings belong to the UI thread; reports are built on the worker.
  const core::Settings settings = ctx.SettingsSnapshot();
  values.languageCode = ctx.LanguageCodeSnapshot();
  {
    std::lock_guard<std::mutex> lock(uiLanguageLock);
    // Prefers the language the windows really show; before any SetUiLanguage call it falls back to
    // the setting's code read just above.
    values.uiLanguage = uiLanguageKnown ? uiLanguage : values.languageCode;
  }
  values.gamePath = settings.gamePath;
  values.launcherPath = LauncherFolder();
  values.localGameVersion = ctx.localGameVersion;
  values.remoteGameVersion = ctx.remoteGameVersion;
  values.remoteMapVersion = ctx.remoteMapVersion;
  values.predownloadVersion = ctx.predownloadVersion;
  values.publicIp = ctx.publicIp;
  values.downloadSpeedSetting = settings.downloadSpeed;
  // freeBytes stays 0 when there is no game folder yet or the disk query fails; total is read and
  // then discarded.
  uint64_t total = 0, freeBytes = 0;
  if (!settings.gamePath.empty() && platform::DiskSpace(settings.gamePath, total, freeBytes)) {
    values.freeBytes = freeBytes;
  }
  // Whether the game runs is judged by whether its named instance is held, not by any state of the
  // launcher.
  values.gameRunning = platform::IsInstanceHeld(core::kGameInstanceName);

  values.lowestSpeed = engine.lowestSpeed;
  values.highestSpeed = engine.highestSpeed;
  values.lowestSpeedLocation = engine.lowestSpeedLocation;
  // One clock reading, so the date and time fields of a record cannot straddle a second or day
  // boundary.
  values.now = std::time(nullptr);
  return values;
}

void ReportUiClick(const std::string& uitype, const std::string& action) {
  // Arguments are captured by value because the caller's strings may be gone by the time the
  // worker runs.
  OnWorker([uitype, action] { Queue(BuildUiClickRecord(GatherReportValues(), uitype, action)); });
}

void ReportLauncherDetail(const std::string& actionId, const std::string& speed,
                          const std::string& size, const std::string& seconds) {
  OnWorker([actionId, speed, size, seconds] {
    auto& engine = DownloadManager::Instance();
    engine.PostJson(
        BuildLauncherDetailRecord(GatherReportValues(), actionId, speed, size, seconds),
        engine.trackingUrl);
  });
}

void ReportLauncher(const std::string& printInfo, const std::string& speed,
                    const std::string& size, const std::string& actionType,
                    const std::string& step, bool immediate) {
  OnWorker([printInfo, speed, size, actionType, step, immediate] {
    auto& engine = DownloadManager::Instance();
    // The caller's immediate flag decides between sending now and queueing.
    engine.SendReport(
        BuildLauncherRecord(GatherReportValues(), printInfo, speed, size, actionType, step),
        engine.trackingUrl, immediate);
  });
}

void ReportSettings(const std::string& autostart, const std::string& closeSet, int installLimit,
                    int preInstallLimit) {
  OnWorker([autostart, closeSet, installLimit, preInstallLimit] {
    Queue(BuildSettingsRecord(GatherReportValues(), autostart, closeSet, installLimit,
                              preInstallLimit));
  });
}

void ReportAttributionEvent(const std::string& eventName, const std::string& value1,
                            const std::string& value2, const std::string& value3) {
  OnWorker([eventName, value1, value2, value3] {
    auto& engine = DownloadManager::Instance();
    // Attribution queries go to their own endpoint, and always with immediate set.
    engine.SendReport(
        BuildAttributionQuery(GatherReportValues(), eventName, value1, value2, value3),
        engine.attributionUrl, true);
  });
}

// Reads the engine on the calling thread; only the report itself is deferred. Nothing is sent
// while currentSpeed is 0 or below, so a stalled or unstarted job never reports a zero speed.
void ReportSpeed(const std::string& action) {
  if (DownloadManager::Instance().currentSpeed <= 0) return;
  const JobFigures figures = MeasureJob();
  ReportLauncher("", FormatMiBPerSecond(figures.speed), FormatGiB(figures.bytes), action, "",
                 true);
}

void ReportDownloadStats(const std::string& actionId, const std::string& eventName,
                         bool onlyWhenMoving) {
  const auto& engine = DownloadManager::Instance();
  if (onlyWhenMoving && engine.currentSpeed <= 0) return;
  const JobFigures figures = MeasureJob();
  // Storing sampledBytes as the record's size makes the next MeasureJob count only the bytes
  // fetched after this report. The time accumulates across reports, while the speed is replaced
  // each time.
  auto& record = core::LauncherContext::Instance().downloadRecord;
  // The clamp keeps a negative speed out of the unsigned field.
  record.downloadSpeed = static_cast<uint64_t>(std::max<int64_t>(0, figures.speed));
  record.downloadSize = static_cast<uint64_t>(std::max<int64_t>(0, engine.sampledBytes));
  record.downloadTime += static_cast<uint64_t>(figures.seconds);
  const std::string speed = FormatMiBPerSecond(figures.speed);
  const std::string size = FormatGiB(figures.bytes);
  // The figures are formatted once, so the detail milestone and the attribution event carry
  // identical text.
  const std::string seconds = std::to_string(static_cast<int>(figures.seconds));
  ReportLauncherDetail(actionId, speed, size, seconds);
  ReportAttributionEvent(eventName, speed, size, seconds);
}

namespace {

// One main-button action, with the detail milestone id and the attribution event it sends.
struct MainAction {
  const char* action;
  const char* detailId;
  const char* event;
};

constexpr MainAction kMainActions[] = {
    {"install", "14", "click_launch_download_game"},
    {"play", "18", "click_launch_play_game"},
    {"continue", "16", "click_launch_continue_download_game"},
    {"update", "20", "click_launch_update_game"},
};

}  // namespace

// An action not in the table sends nothing. Example: "play" sends detail 18, the event
// click_launch_play_game, a click_button click and a queued launcher record with step "play".
void ReportMainAction(const std::string& action) {
  for (const MainAction& row : kMainActions) {
    if (action != row.action) continue;
    ReportLauncherDetail(row.detailId);
    ReportAttributionEvent(row.event);
    ReportUiClick("click_button", action);
    ReportLauncher("", "", "", "", action, false);
    return;
  }
}

void ReportLinkOpened(const std::string& linkKey) {
  static const std::string kForumPrefix = "Forum_";
  // A key shorter than the prefix simply fails to match, so short keys are reported whole.
  // Example: "Forum_News" is reported as "News".
  const bool forum = linkKey.compare(0, kForumPrefix.size(), kForumPrefix) == 0;
  ReportUiClick("community", forum ? linkKey.substr(kForumPrefix.size()) : linkKey);
}

void SetUiLanguage(const std::string& code) {
  std::lock_guard<std::mutex> lock(uiLanguageLock);
  uiLanguage = code;
  uiLanguageKnown = true;
}

// Assigns each hook, replacing whatever was set before, so calling it again only reinstalls the
// same lambdas.
void InstallTelemetry() {
  auto& ctx = core::LauncherContext::Instance();
  ctx.onSettingsReport = [](const std::string& autostart, const std::string& closeSet,
                            int installLimit, int preInstallLimit) {
    ReportSettings(autostart, closeSet, installLimit, preInstallLimit);
  };

  core::onGameStarted = [] { ReportLauncher("rungame", "", "", "", "pre_install", false); };

  // Pausing reports the speed, then the statistics, and both only while the job has a speed
  // estimate. Resuming sends only the continue milestone and event, without figures.
  DownloadManager::Instance().onPauseToggled = [](bool paused) {
    if (paused) {
      ReportSpeed("pause");
      ReportDownloadStats("15", "click_launch_pause_game", true);
    } else {
      ReportLauncherDetail("16");
      ReportAttributionEvent("click_launch_continue_download_game");
    }
  };

#ifdef VLM_TELEMETRY_WITH_PIPELINE
  auto& hooks = pipeline::reports();
  hooks.exception = [](const std::string& text) {
    ReportLauncher(text, "", "", "exception", "", true);
  };
  hooks.speed = [](const std::string& action) { ReportSpeed(action); };
  hooks.downloadStats = [](const std::string& actionId, const std::string& eventName,
                           bool onlyWhenMoving) {
    ReportDownloadStats(actionId, eventName, onlyWhenMoving);
  };
  // The start-up report sends explicit zero figures rather than empty ones.
  hooks.startup = [] {
    ReportLauncherDetail("13", "0", "0", "0");
    ReportAttributionEvent("click_launch_start_open", "0", "0", "0");
  };
#endif
}

}  // namespace vlm::telemetry
