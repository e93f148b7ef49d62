#pragma once

#include <memory>

#include "base/task_runner.h"
#include "core/dialog_presenter.h"
#include "core/message_sink.h"
#include "core/string_table.h"

namespace vlm::core {
class LauncherContext;
}  // namespace vlm::core
namespace vlm::download {
class DownloadManager;
}  // namespace vlm::download

namespace vlm::app {

// Thread 0's side of the launcher: its loop, and the windows built on it. The GUI
// program runs it on the toolkit's event loop; without a UI a plain loop stands in.
class UiShell {
 public:
  virtual ~UiShell() = default;
  // Thread 0's task runner; registered as thread 0 by MainThread.
  virtual base::TaskRunner& runner() = 0;
  // Opens the skin package and starts the UI layer (after the worker has started).
  virtual void StartUi() = 0;
  // Creates and shows the main window; it registers itself with SetMainWindow.
  virtual void CreateMainWindow() = 0;
  virtual core::DialogPresenter* dialogs() = 0;
  virtual core::StringTable* strings() = 0;
  // Runs the loop until the main window ends it.
  virtual void Run() = 0;
  // Shuts the UI layer down after the loop has ended.
  virtual void Shutdown() = 0;
  // False for a driver that only asks questions of its own (is there an update, is the
  // installed game intact): the worker then starts no launcher pass by itself.
  virtual bool StartsLauncherPass() const { return true; }
};

// The GUI shell when the build has one and a display is available; the plain one otherwise.
// Its windows show `ctx` and `downloads`, which outlive the shell.
std::unique_ptr<UiShell> CreateUiShell(core::LauncherContext& ctx,
                                       download::DownloadManager& downloads);
// The stand-in: a plain loop and a hidden main window that prints what it receives.
std::unique_ptr<UiShell> CreatePlainUiShell(core::LauncherContext& ctx);

}  // namespace vlm::app
