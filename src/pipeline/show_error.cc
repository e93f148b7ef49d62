#include "pipeline/show_error.h"

#include <atomic>

#include "base/thread_registry.h"
#include "core/launcher_context.h"
#include "core/launcher_log.h"
#include "pipeline/pipeline.h"
#include "util/format.h"

namespace vlm::pipeline {
namespace {

// Set while an error box is up; cleared by its close on the UI thread. A pass the window
// starts by itself behind the box (an interrupted download continues) must not stack a
// second box over the first.
std::atomic<bool> errorBoxOpen{false};

}  // namespace

std::string ComposeErrorText(const core::State& state) {
  std::string text = state.errorMessage;
  if (state.errorCode != 0) text = std::to_string(state.errorCode) + "\n" + text;
  if (!state.errorDetail.empty()) text += "(" + state.errorDetail + ")";
  return text;
}

std::string FailureText(const core::State& state) {
  auto& ctx = core::LauncherContext::Instance();
  const core::Failure& why = state.failure;
  const std::string needed = why.bytesNeeded > 0 ? util::FormatSize(why.bytesNeeded) : "?";
  // FormatSize pads to a fixed width for the progress texts; a sentence wants none.
  const size_t first = needed.find_first_not_of(' ');
  return util::FillTemplate(ctx.GetString(core::FailureTextKey(why.kind)),
                            {{"{p1}", why.folder}, {"{p2}", needed.substr(first == std::string::npos ? 0 : first)}});
}

void ForgetErrorBox() {
  errorBoxOpen = false;
}

void ShowError(const core::State& state, const std::string& noButtonKey,
               const std::string& yesButtonKey, std::function<void(bool)> callback) {
  auto& ctx = core::LauncherContext::Instance();
  // Nothing shown, logged or reported carries the player's key or device id.
  const std::string text = core::RedactDetail(ComposeErrorText(state));
  if (reports().exception) reports().exception(text);
  core::AppendLauncherLog(ctx.SaveDir(), state.failure.kind, text);
  ctx.errorShown = true;
  if (errorBoxOpen.exchange(true)) {
    if (callback) base::ThreadRegistry::PostTask(base::kUiThread, [callback] { callback(false); });
    return;
  }
  core::MessageBoxRequest request;
  request.title.key = "STRING_ERROR_NOTICE";
  request.content.literal = FailureText(state);
  request.detail.literal = text;
  request.logFile = core::LauncherLogPath(ctx.SaveDir());
  request.noButton.key = noButtonKey;
  request.yesButton.key = yesButtonKey;
  request.onClose = [callback = std::move(callback)](int choice) {
    errorBoxOpen = false;
    if (callback) callback(choice == 1);
  };
  ctx.ShowMessageBoxEx(request);
}

}  // namespace vlm::pipeline
