#pragma once

#include <json/json.h>

#include <memory>

#include "app/ui_shell.h"
#include "base/message_loop.h"
#include "console_progress.h"
#include "headless_options.h"
#include "terminal_dialogs.h"

namespace vlm::headless {

// Thread 0 of the headless driver: a plain loop, the console as main window, terminal
// dialogs, and a watcher that starts the game pass once the launcher pass has ended and
// ends the loop when the requested work is done or has failed.
class HeadlessShell : public app::UiShell {
 public:
  explicit HeadlessShell(const HeadlessOptions& options);

  base::TaskRunner& runner() override { return loop_; }
  void StartUi() override {}
  void CreateMainWindow() override;
  core::DialogPresenter* dialogs() override { return &dialogs_; }
  core::StringTable* strings() override { return &strings_; }
  void Run() override { loop_.Run(); }
  void Shutdown() override;
  bool StartsLauncherPass() const override {
    return options_.action != HeadlessOptions::Action::kCheck &&
           options_.action != HeadlessOptions::Action::kVerify;
  }

  // Ends the loop with `code` (the first call wins).
  void Quit(int code);
  int exitCode() const { return exitCode_; }
  // With --json: the last line, {"event": "result", "exitCode": ..., ...}.
  void EmitResult();

 private:
  enum class Phase { kLauncherPass, kGamePass, kPreDownload, kEnded };
  void Watch();
  void StartGamePass();
  void StartPreDownload();
  void WatchPreDownload();
  void RunCheck();
  void RunVerify();

  HeadlessOptions options_;
  base::MessageLoop loop_;
  ConsoleProgress console_;
  HeadlessStrings strings_;
  TerminalDialogs dialogs_;
  Phase phase_ = Phase::kLauncherPass;
  int launcherSerial_ = 0;
  uint32_t parkedSince_ = 0;
  uint32_t preDownloadAsked_ = 0;  // tick of the request; 0 before it
  bool preDownloadSeen_ = false;   // the pre-download state has existed
  int exitCode_ = kExitOk;
  Json::Value result_{Json::objectValue};  // what the result line adds for --check/--verify
  bool quitting_ = false;
};

}  // namespace vlm::headless
