// A web runtime with the plugin's interface and no engine: a page "loads" on the next turn
// of the loop, a click in it asks for a new window, developer tools name their page.

#include <QTimer>
#include <QWidget>

#include "kit/web_runtime.h"

namespace {

using vlm::kit::WebViewBackend;

class FakeView : public WebViewBackend {
 public:
  explicit FakeView(QWidget* parent) : parent_(parent) {}
  void Load(const std::string& url) override {
    url_ = url;
    QTimer::singleShot(0, parent_, [this, url]() {
      title_ = "loaded " + url;
      if (onLoadEnd) onLoadEnd();
    });
  }
  std::string url() const override { return url_; }
  std::string title() const override { return inspected_ ? "DevTools " + inspected_->url_ : title_; }
  void SetGeometry(const vlm::kit::Rect&) override {}
  void SetShown(bool shown) override { shown_ = shown; }
  bool shown() const override { return shown_; }
  void ShowDevToolsIn(WebViewBackend& target) override { static_cast<FakeView&>(target).inspected_ = this; }
  void ClickAt(const vlm::kit::Point&) override {
    if (onNewWindow && !onNewWindow("https://popup.example/news?id=7")) title_ += " (popup refused)";
  }

 private:
  QWidget* parent_;
  std::string url_, title_;
  bool shown_ = false;
  const FakeView* inspected_ = nullptr;
};

class FakePlugin : public vlm::kit::WebRuntimePlugin {
 public:
  bool Start(const std::string&) override { return true; }
  std::unique_ptr<WebViewBackend> CreateView(void* parent) override { return std::make_unique<FakeView>(static_cast<QWidget*>(parent)); }
  void Shutdown() override {}
};

}  // namespace

extern "C" __attribute__((visibility("default"))) vlm::kit::WebRuntimePlugin* vlm_web_runtime_plugin() {
  static FakePlugin plugin;
  return &plugin;
}
