#include "ui/qt_ui_shell.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/game_client.h"
#include "core/launcher_context.h"
#include "kit/automation_server.h"
#include "kit/global_manager.h"
#include "kit/web_runtime.h"
#include "ui/skin_loader.h"
#include "ui/ui_fonts.h"

namespace vlm::ui {
namespace {

int g_argc = 1;
char g_arg0[] = "launcher";
char* g_argv[] = {g_arg0, nullptr};

}  // namespace

bool DisplayAvailable() {
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  // A platform named outright (offscreen, a VNC server, ...) is taken at its word.
  if (!env("QT_QPA_PLATFORM").empty()) return true;
  // The toolkit aborts when it cannot reach the display it was told about, so a stale
  // variable must not count: a local display needs its socket.
  std::string wayland = env("WAYLAND_DISPLAY");
  if (!wayland.empty()) {
    std::string path = wayland[0] == '/' ? wayland : env("XDG_RUNTIME_DIR") + "/" + wayland;
    if (std::filesystem::exists(path)) return true;
  }
  std::string x = env("DISPLAY");
  if (x.empty()) return false;
  if (x[0] != ':') return true;  // a remote display: only connecting would tell
  std::string number = x.substr(1, x.find('.') == std::string::npos ? std::string::npos : x.find('.') - 1);
  return std::filesystem::exists("/tmp/.X11-unix/X" + number);
}

QtUiShell::QtUiShell(core::LauncherContext& ctx, download::DownloadManager& downloads)
    : ctx_(ctx),
      downloads_(downloads),
      app_(std::make_unique<QApplication>(g_argc, g_argv)), runner_(std::make_unique<kit::QtTaskRunner>()) {
  // The main window closing ends the loop on purpose; hidden windows must not.
  QApplication::setQuitOnLastWindowClosed(false);
}

QtUiShell::~QtUiShell() {
  delete main_.get();
  runner_.reset();
  app_.reset();
}

void QtUiShell::StartUi() {
  auto& ctx = ctx_;
  StartKit(ctx);
  kit::CefManager::Initialize(ctx.LauncherPath("cef"), ctx.LauncherPath("cef_temp"));
}

void QtUiShell::CreateMainWindow() {
  auto* form = new MainForm(ctx_, downloads_);
  bool built = form->CreateWindow(nullptr, core::kLauncherWindowClass);
  if (!built && UseEmbeddedSkinPackage()) {
    // A replaced package whose main layout does not build: the embedded one does.
    std::fprintf(stderr, "launcher: the main window could not be built: %s; using the built-in skin\n",
                 form->buildError().c_str());
    delete form;
    auto& gm = kit::GlobalManager::Instance();
    std::string xml;
    if (gm.ReadFile(gm.ThemePath("global.xml"), xml)) gm.style().Load(xml);
    gm.ReloadLanguage();
    form = new MainForm(ctx_, downloads_);
    built = form->CreateWindow(nullptr, core::kLauncherWindowClass);
  }
  if (!built) {
    std::fprintf(stderr, "launcher: the main window could not be built: %s\n", form->buildError().c_str());
    delete form;
    // Nothing could ever end a launcher without a window; leave instead of holding the
    // single-instance lock. Posted: the loop that the quit ends has not started yet.
    runner().PostTask([this] { runner().Quit(); });
    return;
  }
  main_ = form;
  form->CenterWindow();
  form->ShowWindow(true, true);
}

void QtUiShell::Run() { QApplication::exec(); }

void QtUiShell::Shutdown() {
  kit::AutomationServer::Stop();
  auto& ctx = ctx_;
  ctx.SetMainWindow(nullptr);
  ctx.readSkinFile = nullptr;
  ctx.reopenSkinPackage = nullptr;
  // Windows still open (a hidden main window at quit) go before the kit's state does.
  auto open = kit::GlobalManager::Instance().windows();
  for (kit::Window* w : open) delete w;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The views went with their windows; the runtime goes after them.
  kit::CefManager::Shutdown();
  auto& gm = kit::GlobalManager::Instance();
  gm.Shutdown();
  gm.ClosePackage();
}

}  // namespace vlm::ui

namespace vlm::app {

std::unique_ptr<UiShell> CreateUiShell(core::LauncherContext& ctx,
                                       download::DownloadManager& downloads) {
  ui::RegisterEmbeddedSkinPackage();
  if (!ui::DisplayAvailable()) return CreatePlainUiShell(ctx);
  kit::CefManager::PrepareApplication(ctx.LauncherPath("cef"));
  return std::make_unique<ui::QtUiShell>(ctx, downloads);
}

}  // namespace vlm::app
