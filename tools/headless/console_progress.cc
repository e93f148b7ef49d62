/*
 * Renders the pipeline's window messages as console progress: a bar redrawn in place on a
 * terminal, throttled plain lines, or one JSON object per line. Send routes each message, sending
 * step changes to StepChanged, which reads the published state from the launcher context, while
 * check and download figures update counters and call Draw. Draw throttles unforced frames and
 * uses the byte form only once a download total is known. Line and Finish end a bar still on the
 * current line so later text starts on its own line.
 */
#include "console_progress.h"

#include <json/json.h>
#include <unistd.h>

#include "base/tick.h"
#include "core/launcher_context.h"
#include "core/messages.h"
#include "core/state.h"
#include "util/file_util.h"
#include "util/format.h"

namespace vlm::headless {
namespace {

constexpr int kBarWidth = 24;
// Without a terminal, a line at most this often keeps logs short but alive.
constexpr uint32_t kLineIntervalMs = 500;

std::string Bar(double fraction) {
  if (fraction < 0) fraction = 0;
  if (fraction > 1) fraction = 1;
  // Clamped first, so 0.5 gives 12 of 24 cells: "[############............]".
  int filled = static_cast<int>(fraction * kBarWidth);
  return "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "]";
}

}  // namespace

const char* StepName(int stateType) {
  switch (stateType) {
    case core::State::kPrepare: return "Checking installed files";
    case core::State::kRequestRemote: return "Fetching version map";
    case core::State::kCheckVersion: return "Comparing versions";
    case core::State::kRequestPatch: return "Fetching patch list";
    case core::State::kDownloadFiles: return "Downloading";
    case core::State::kApplyUpdate: return "Applying";
    case core::State::kEnterGame: return "Ready";
    case core::State::kException: return "Stopped";
    default: return "Starting";
  }
}

namespace {

const char* PassName(int pass) { return pass == core::State::kLauncherPass ? "launcher" : "game"; }

// Short names for scripts, one per state type.
const char* StateKey(int stateType) {
  switch (stateType) {
    case core::State::kPrepare: return "prepare";
    case core::State::kRequestRemote: return "remote_map";
    case core::State::kCheckVersion: return "compare";
    case core::State::kRequestPatch: return "patch_list";
    case core::State::kDownloadFiles: return "download";
    case core::State::kApplyUpdate: return "apply";
    case core::State::kEnterGame: return "ready";
    case core::State::kException: return "stopped";
    default: return "starting";
  }
}

}  // namespace

ConsoleProgress::ConsoleProgress(std::FILE* out, bool quiet, bool json)
    : out_(out), quiet_(quiet), json_(json), terminal_(!json && isatty(fileno(out)) != 0) {}

void ConsoleProgress::Event(const Json::Value& event) {
  // Plain mode shows only events carrying a text member; JSON output is flushed so a reading
  // script sees each event at once.
  if (!json_) {
    if (event.isMember("text")) Line(event["text"].asString());
    return;
  }
  const std::string line = util::CompactJson(event);
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

int64_t ConsoleProgress::Send(uint32_t message, uint64_t wparam, int64_t lparam) {
  switch (message) {
    case core::kMsgRefreshMain:
      StepChanged();
      break;
    case core::kMsgCheckProgress:
      checkPercent_ = static_cast<int>(lparam);
      Draw(checkPercent_ >= 100);
      break;
    case core::kMsgDownloadSpeed:
      remaining_ = static_cast<int64_t>(wparam);
      speed_ = lparam;
      Draw(false);
      break;
    case core::kMsgExitLauncher:
      if (onExitRequested) onExitRequested();
      break;
    case core::kMsgDownloadProgress:
      total_ = static_cast<int64_t>(wparam);
      done_ = lparam;
      // A finished download forces its last frame past the throttle.
      Draw(done_ >= total_);
      break;
    default:
      break;
  }
  return 0;
}

void ConsoleProgress::StepChanged() {
  auto& ctx = core::LauncherContext::Instance();
  const auto state = ctx.PublishedState();
  const int type = state.type;
  const int pass = state.pass;
  // A repeated refresh for the same state and pass returns early and keeps the counters.
  if (type == lastType_ && pass == lastPass_) return;
  lastType_ = type;
  lastPass_ = pass;
  checkPercent_ = 0;
  // Entering the download step clears the earlier figures and stamps the start that the
  // average-speed fallback in Draw measures from.
  if (type == core::State::kDownloadFiles) {
    total_ = done_ = speed_ = remaining_ = 0;
    downloadStart_ = base::TickCount();
  }
  step_ = StepName(type);
  if (json_) {
    Json::Value event;
    event["event"] = "state";
    event["pass"] = PassName(pass);
    event["state"] = StateKey(type);
    event["type"] = type;
    Event(event);
    return;
  }
  // JSON state events are written even with quiet; plain output skips quiet and the ready and
  // stopped states.
  if (quiet_ || type == core::State::kEnterGame || type == core::State::kException) return;
  Line(std::string(pass == core::State::kLauncherPass ? "[launcher] " : "[game] ") + step_);
}

void ConsoleProgress::Draw(bool force) {
  // Quiet suppresses progress events in JSON mode too.
  if (quiet_) return;
  const uint32_t now = base::TickCount();
  // Unforced frames wait 500 ms without a terminal and 100 ms on one.
  if (!force && !terminal_ && base::TickDiff(now, lastDraw_) < kLineIntervalMs) return;
  if (!force && terminal_ && base::TickDiff(now, lastDraw_) < 100) return;
  lastDraw_ = now;
  if (json_) {
    Json::Value event;
    event["event"] = "progress";
    event["pass"] = PassName(lastPass_);
    event["state"] = StateKey(lastType_);
    if (lastType_ == core::State::kDownloadFiles && total_ > 0) {
      event["bytesDone"] = Json::Int64(done_);
      event["bytesTotal"] = Json::Int64(total_);
      event["bytesPerSecond"] = Json::Int64(speed_);
      event["secondsLeft"] = Json::Int64(remaining_);
    } else {
      event["percent"] = checkPercent_;
    }
    Event(event);
    return;
  }
  std::string text;
  if (lastType_ == core::State::kDownloadFiles && total_ > 0) {
    const double fraction = static_cast<double>(done_) / static_cast<double>(total_);
    // The engine measures speed once a second; a download shorter than that still
    // deserves a figure, so show the average until the first measurement arrives.
    int64_t speed = speed_;
    const uint32_t elapsed = base::TickDiff(now, downloadStart_);
    // For example 300000 bytes after 250 ms gives 300000 * 1000 / 250 = 1200000 bytes per second;
    // zero elapsed is skipped.
    if (speed == 0 && done_ > 0 && elapsed > 0) speed = done_ * 1000 / elapsed;
    text = Bar(fraction) + util::Printf(" %5.1f%% ", fraction * 100.0) +
           util::FormatSize(static_cast<uint64_t>(done_)) + " / " +
           util::FormatSize(static_cast<uint64_t>(total_)) + "  " +
           util::FormatSize(static_cast<uint64_t>(speed)) + "/s  ETA " +
           util::FormatDuration(remaining_);
  } else {
    text = Bar(checkPercent_ / 100.0) + util::Printf(" %3d%% ", checkPercent_) + step_;
  }
  if (terminal_) {
    // The carriage return rewrites the line and ESC [K erases what a longer earlier frame left on
    // its right.
    std::fprintf(out_, "\r%s\033[K", text.c_str());
    barShown_ = true;
  } else {
    std::fprintf(out_, "%s\n", text.c_str());
  }
  std::fflush(out_);
}

void ConsoleProgress::Line(const std::string& text) {
  if (json_) {
    Json::Value event;
    event["event"] = "message";
    event["text"] = text;
    Event(event);
    return;
  }
  if (barShown_) std::fputc('\n', out_);
  barShown_ = false;
  std::fprintf(out_, "%s\n", text.c_str());
  std::fflush(out_);
}

void ConsoleProgress::Finish() {
  if (barShown_) std::fputc('\n', out_);
  barShown_ = false;
  std::fflush(out_);
}

}  // namespace vlm::headless
