#pragma once

#include <functional>
#include <map>
#include <string>

#include "console_progress.h"
#include "core/dialog_presenter.h"
#include "core/string_table.h"
#include "headless_options.h"

namespace vlm::headless {

// The texts the pipeline shows, in English, for a terminal without the skin package.
class HeadlessStrings : public core::StringTable {
 public:
  HeadlessStrings();
  std::string Get(const std::string& id) const override;
  void Set(const std::string& id, const std::string& text) override { texts_[id] = text; }

 private:
  std::map<std::string, std::string> texts_;
};

// Dialogs on a terminal: notices are printed, questions are answered by --yes or --no
// or asked on the terminal, and the update error box retries as often as allowed.
class TerminalDialogs : public core::DialogPresenter {
 public:
  TerminalDialogs(const HeadlessOptions& options, ConsoleProgress& console,
                  const HeadlessStrings& strings);

  void ShowMessageBox(const core::MessageBoxRequest& request) override;
  void ShowOptionsBox(const core::OptionsBoxRequest& request) override;

  // Called when the error box was answered without a retry.
  std::function<void()> onGiveUp;
  // Tick of the last question answered with yes; 0 when none.
  uint32_t lastContinueTick() const { return lastContinueTick_; }
  bool declined() const { return declined_; }

 private:
  std::string Text(const core::DialogText& text) const;
  bool Ask(const std::string& question);
  void Answer(const core::MessageBoxRequest& request, int choice);

  const HeadlessOptions& options_;
  ConsoleProgress& console_;
  const HeadlessStrings& strings_;
  int retriesLeft_;
  uint32_t lastContinueTick_ = 0;
  bool declined_ = false;
};

}  // namespace vlm::headless
