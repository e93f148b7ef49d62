#pragma once

#include "kit/window.h"

#include <memory>

#include "app/ui_shell.h"
#include "kit/qt/qt_task_runner.h"
#include "ui/kit_string_table.h"
#include "ui/main_form.h"
#include "ui/qt_dialog_presenter.h"

class QApplication;

namespace vlm::ui {

// Thread 0 of the GUI program: the Qt event loop, the kit and the launcher's windows.
class QtUiShell : public app::UiShell {
 public:
  QtUiShell(core::LauncherContext& ctx, download::DownloadManager& downloads);
  ~QtUiShell() override;

  base::TaskRunner& runner() override { return *runner_; }
  void StartUi() override;
  void CreateMainWindow() override;
  core::DialogPresenter* dialogs() override { return &dialogs_; }
  core::StringTable* strings() override { return &strings_; }
  void Run() override;
  void Shutdown() override;

  MainForm* mainForm() const { return main_.get(); }

 private:
  core::LauncherContext& ctx_;
  download::DownloadManager& downloads_;
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<kit::QtTaskRunner> runner_;
  QtDialogPresenter dialogs_;
  KitStringTable strings_;
  kit::WindowRef<MainForm> main_;
};

// Whether a display can be reached (an X or Wayland display, or a Qt platform named).
bool DisplayAvailable();

}  // namespace vlm::ui
