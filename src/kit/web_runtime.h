#pragma once

// The browser behind the kit's web controls. The kit knows only this interface; a plugin
// library in the launcher's "cef" folder implements it on a real browser engine, and
// without that library the web controls stay inert.

#include <functional>
#include <memory>
#include <string>

#include "kit/geometry.h"

namespace vlm::kit {

// One page view, placed as a child of a kit window.
class WebViewBackend {
 public:
  virtual ~WebViewBackend() = default;
  virtual void Load(const std::string& url) = 0;
  virtual std::string url() const = 0;
  virtual std::string title() const = 0;
  // In the parent window's coordinates.
  virtual void SetGeometry(const Rect& rect) = 0;
  virtual void SetShown(bool shown) = 0;
  virtual bool shown() const = 0;
  // Shows this view's developer tools inside `target`.
  virtual void ShowDevToolsIn(WebViewBackend& target) = 0;
  // A mouse click at `pos` (view coordinates), as a person would give it.
  virtual void ClickAt(const Point& pos) = 0;

  // Set by the owning control; called on the UI thread.
  std::function<void()> onLoadEnd;
  // The page asked for a new window at this address; true when handled.
  std::function<bool(const std::string& url)> onNewWindow;
};

// What the plugin library hands out through its one exported function.
class WebRuntimePlugin {
 public:
  virtual ~WebRuntimePlugin() = default;
  // Called once the application object exists; `cacheDir` holds the engine's cache.
  virtual bool Start(const std::string& cacheDir) = 0;
  // `parent` is the native handle of the kit window (NativeWindow::Handle).
  virtual std::unique_ptr<WebViewBackend> CreateView(void* parent) = 0;
  // Every view is gone by then.
  virtual void Shutdown() = 0;
};

// The exported entry of a plugin library: `extern "C" WebRuntimePlugin* kWebPluginEntry()`.
inline constexpr const char* kWebPluginEntry = "vlm_web_runtime_plugin";
inline constexpr const char* kWebPluginFile = "libvlm_webview.so";

// The process's web runtime: loaded from a plugin folder at start, shut down at the end.
class CefManager {
 public:
  // Before the application object exists: the engine needs shared GL contexts, so this
  // is set when `pluginFolder` holds the plugin.
  static void PrepareApplication(const std::string& pluginFolder);
  // Loads the plugin from `pluginFolder` and starts it with `cacheDir`. False (and the
  // web controls stay inert) when the folder does not hold a usable plugin.
  static bool Initialize(const std::string& pluginFolder, const std::string& cacheDir);
  static bool initialized();
  static std::unique_ptr<WebViewBackend> CreateView(void* parent);
  static void Shutdown();
};

}  // namespace vlm::kit
