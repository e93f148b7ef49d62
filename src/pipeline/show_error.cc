#include "pipeline/show_error.h"

#include "core/launcher_context.h"
#include "pipeline/pipeline.h"

namespace vlm::pipeline {

std::string ComposeErrorText(const core::State& state) {
  std::string text = state.errorMessage;
  if (state.errorCode != 0) text = std::to_string(state.errorCode) + "\n" + text;
  if (!state.errorDetail.empty()) text += "(" + state.errorDetail + ")";
  return text;
}

void ShowError(const core::State& state, const std::string& noButtonKey,
               const std::string& yesButtonKey, std::function<void(bool)> callback) {
  auto& ctx = core::LauncherContext::Instance();
  const std::string text = ComposeErrorText(state);
  if (reports().exception) reports().exception(text);
  ctx.errorShown = true;
  core::MessageBoxRequest request;
  request.title.key = "STRING_ERROR_NOTICE";
  request.content.literal = ctx.GetString("STRING_ERROR_UPDATE");
  request.detail.literal = text;
  request.noButton.key = noButtonKey;
  request.yesButton.key = yesButtonKey;
  request.onClose = [callback = std::move(callback)](int choice) {
    if (callback) callback(choice == 1);
  };
  ctx.ShowMessageBoxEx(request);
}

}  // namespace vlm::pipeline
