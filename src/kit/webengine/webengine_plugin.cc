// The web runtime on Qt WebEngine: loaded by the kit from the launcher's "cef" folder.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPointer>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>

#include "kit/web_runtime.h"

namespace {

using vlm::kit::WebRuntimePlugin;
using vlm::kit::WebViewBackend;

QPointer<QWebEngineProfile> g_profile;

// The effective user is root (read from /proc: the kit stays free of system headers).
bool RunningAsRoot() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
    if (!line.startsWith("Uid:")) continue;
    QList<QByteArray> ids = line.mid(4).simplified().split(' ');
    return ids.size() > 1 && ids[1] == "0";
  }
  return false;
}

bool SandboxTurnedOff() {
  return qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
         qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox");
}

class EngineView : public WebViewBackend {
 public:
  explicit EngineView(QWidget* parent) : view_(new QWebEngineView(parent)) {
    view_->setPage(new QWebEnginePage(g_profile.data(), view_));
    view_->hide();
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    QObject::connect(view_->page(), &QWebEnginePage::loadFinished, view_, [this](bool) {
      if (onLoadEnd) onLoadEnd();
    });
    // Not opening the request in a view means no window is made; the launcher decides.
    QObject::connect(view_->page(), &QWebEnginePage::newWindowRequested, view_,
                     [this](QWebEngineNewWindowRequest& request) {
                       std::string url = request.requestedUrl().toString().toStdString();
                       if (!url.empty() && onNewWindow) onNewWindow(url);
                     });
  }
  ~EngineView() override { delete view_.data(); }

  void Load(const std::string& url) override { view_->load(QUrl(QString::fromStdString(url))); }
  std::string url() const override { return view_->url().toString().toStdString(); }
  std::string title() const override { return view_->title().toStdString(); }
  void SetGeometry(const vlm::kit::Rect& rect) override { view_->setGeometry(rect.x(), rect.y(), rect.width(), rect.height()); }
  void SetShown(bool shown) override { view_->setVisible(shown); }
  bool shown() const override { return view_->isVisible(); }
  void ShowDevToolsIn(WebViewBackend& target) override {
    view_->page()->setDevToolsPage(static_cast<EngineView&>(target).view_->page());
  }
  void ClickAt(const vlm::kit::Point& at) override {
    QPoint pos(at.x(), at.y());
    // The page receives input through the view's render widget.
    QWidget* target = view_->focusProxy() ? view_->focusProxy() : view_.data();
    QPointF global = target->mapToGlobal(QPointF(pos));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
  }

 private:
  QPointer<QWebEngineView> view_;
};

class EnginePlugin : public WebRuntimePlugin {
 public:
  bool Start(const std::string& cacheDir) override {
    // Chromium refuses to run as root inside its sandbox and the page then never comes;
    // we never turn the sandbox off ourselves, so the launcher goes on without the view.
    if (RunningAsRoot() && !SandboxTurnedOff()) {
      qWarning("web runtime not started: running as root with the sandbox on");
      return false;
    }
    QString dir = QString::fromStdString(cacheDir);
    QDir().mkpath(dir);
    // A named profile keeps its cache and storage on disk, in the launcher's cache folder.
    g_profile = new QWebEngineProfile("launcher", QCoreApplication::instance());
    g_profile->setCachePath(dir);
    g_profile->setPersistentStoragePath(dir);
    return true;
  }
  std::unique_ptr<WebViewBackend> CreateView(void* parentHandle) override {
    auto* parent = static_cast<QWidget*>(parentHandle);
    return g_profile ? std::make_unique<EngineView>(parent) : nullptr;
  }
  void Shutdown() override { delete g_profile.data(); }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) WebRuntimePlugin* vlm_web_runtime_plugin() {
  static EnginePlugin plugin;
  return &plugin;
}
