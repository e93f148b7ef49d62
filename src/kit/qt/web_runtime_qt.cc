/*
 * Loads the web runtime as an optional plugin library from a given folder. Its handle lives in one
 * function-local static record, so every CefManager call sees the same state. PrepareApplication
 * only sets Qt's shared OpenGL contexts attribute, which Qt honours only before the application
 * object exists, and only when the plugin file is present. Initialize resolves the entry symbol
 * and starts the plugin with the cache folder. Shutdown stops the plugin but keeps the library
 * loaded.
 */
#include "kit/web_runtime.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

#include <cstdio>

namespace vlm::kit {
namespace {

struct Runtime {
  std::unique_ptr<QLibrary> library;
  WebRuntimePlugin* plugin = nullptr;
};

Runtime& State() {
  static Runtime runtime;
  return runtime;
}

QString PluginPath(const std::string& folder) {
  return QString::fromStdString(folder) + "/" + kWebPluginFile;
}

}  // namespace

void CefManager::PrepareApplication(const std::string& pluginFolder) {
  if (QFileInfo::exists(PluginPath(pluginFolder))) QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

bool CefManager::Initialize(const std::string& pluginFolder, const std::string& cacheDir) {
  Runtime& rt = State();
  // Once a plugin is started, later calls return true without loading again.
  if (rt.plugin) return true;
  QString path = PluginPath(pluginFolder);
  if (!QFileInfo::exists(path)) return false;
  auto library = std::make_unique<QLibrary>(path);
  using Entry = WebRuntimePlugin* (*)();
  auto entry = reinterpret_cast<Entry>(library->resolve(kWebPluginEntry));
  if (!entry) {
    std::fprintf(stderr, "launcher: web runtime not loaded: %s\n", library->errorString().toLocal8Bit().constData());
    return false;
  }
  WebRuntimePlugin* plugin = entry();
  // A null plugin or a failed Start leaves the state empty, so a later Initialize can try again.
  if (!plugin || !plugin->Start(cacheDir)) return false;
  rt.library = std::move(library);
  rt.plugin = plugin;
  return true;
}

bool CefManager::initialized() { return State().plugin != nullptr; }

std::unique_ptr<WebViewBackend> CefManager::CreateView(void* parent) {
  // Returns null before a successful Initialize and after Shutdown.
  return State().plugin ? State().plugin->CreateView(parent) : nullptr;
}

void CefManager::Shutdown() {
  Runtime& rt = State();
  if (!rt.plugin) return;
  rt.plugin->Shutdown();
  rt.plugin = nullptr;
  // The engine keeps threads of its own until the process ends; the library stays mapped.
  (void)rt.library.release();
}

}  // namespace vlm::kit
