// Thread 0 of the windowed program on Windows: the thread's message loop, the kit's Win32
// backend and the launcher's windows.

#include <memory>

#include "app/ui_shell.h"
#include "core/game_client.h"
#include "core/launcher_context.h"
#include "kit/automation_server.h"
#include "kit/global_manager.h"
#include "kit/web_runtime.h"
#include "kit/win32/ui_loop.h"
#include "kit/window.h"
#include "ui/kit_string_table.h"
#include "ui/main_form.h"
#include "ui/qt_dialog_presenter.h"
#include "ui/skin_loader.h"
#include "ui/ui_fonts.h"

namespace vlm::ui {
namespace {

// Owns the Win32 message loop, which doubles as the shell's task runner, plus the dialog presenter
// and string table it hands out; the main form is held through a window reference.
class Win32UiShell : public app::UiShell {
 public:
  Win32UiShell(core::LauncherContext& ctx, download::DownloadManager& downloads)
      : ctx_(ctx), downloads_(downloads), loop_(std::make_unique<kit::win32::UiLoop>()) {}
  // Deletes the main form that CreateMainWindow stored, if any.
  ~Win32UiShell() override { delete main_.get(); }

  base::TaskRunner& runner() override { return *loop_; }

  void StartUi() override {
    StartKit(ctx_);
  }

  void CreateMainWindow() override {
    auto* form = new MainForm(ctx_, downloads_);
    // A form whose window cannot be built is reported on stderr and deleted, so main_ stays unset
    // and no main window is shown.
    if (!form->CreateWindow(nullptr, core::kLauncherWindowClass)) {
      std::fprintf(stderr, "launcher: the main window could not be built: %s\n", form->buildError().c_str());
      delete form;
      return;
    }
    main_ = form;
    form->CenterWindow();
    form->ShowWindow(true, true);
  }

  core::DialogPresenter* dialogs() override { return &dialogs_; }
  core::StringTable* strings() override { return &strings_; }
  void Run() override { loop_->Run(); }

  // Stops the automation channel and clears the context's main window and skin hooks, then deletes
  // each window the kit lists, and only then shuts the kit down and closes the package.
  void Shutdown() override {
    kit::AutomationServer::Stop();
    ctx_.SetMainWindow(nullptr);
    ctx_.readSkinFile = nullptr;
    ctx_.reopenSkinPackage = nullptr;
    // Taken by value, so the loop walks a copy rather than the kit's own list while windows are
    // deleted.
    auto open = kit::GlobalManager::Instance().windows();
    for (kit::Window* w : open) delete w;
    auto& gm = kit::GlobalManager::Instance();
    gm.Shutdown();
    gm.ClosePackage();
  }

 private:
  core::LauncherContext& ctx_;
  download::DownloadManager& downloads_;
  std::unique_ptr<kit::win32::UiLoop> loop_;
  QtDialogPresenter dialogs_;
  KitStringTable strings_;
  kit::WindowRef<MainForm> main_;
};

}  // namespace
}  // namespace vlm::ui

namespace vlm::app {

std::unique_ptr<UiShell> CreateUiShell(core::LauncherContext& ctx, download::DownloadManager& downloads) {
  // Registered before the shell exists, so the later StartKit can fall back to the embedded
  // package.
  ui::RegisterEmbeddedSkinPackage();
  return std::make_unique<ui::Win32UiShell>(ctx, downloads);
}

}  // namespace vlm::app
