#pragma once

#include <QImage>

#include <filesystem>
#include <map>
#include <string>

#include "kit/key_event.h"
#include "kit/qt/qt_convert.h"
#include "kit/window.h"

namespace vlm::kit::testing {

// The window's picture as a Qt image that owns its pixels.
inline QImage Shot(Window* window) {
  Image picture = window->RenderToImage();
  QImage copy = qt::ToQImage(picture).copy();
  copy.setDevicePixelRatio(picture.devicePixelRatio());
  return copy;
}

inline KeyEvent KeyOf(Key key, const std::string& text = {}, bool shift = false) {
  KeyEvent e;
  e.key = key;
  e.text = text;
  e.shift = shift;
  return e;
}

// A skin package in a temporary folder, laid out like the real one
// ("resources/themes/default/...", "resources/lang/..."), installed into the kit.
class TestPackage {
 public:
  TestPackage();
  ~TestPackage();

  // Writes a file below the package root.
  void Write(const std::string& path, const std::string& content);
  void WriteTheme(const std::string& path, const std::string& content) { Write("resources/themes/default/" + path, content); }
  void WriteImage(const std::string& themePath, int w, int h, QColor color = Qt::red);
  // Opens the folder as the kit's package and starts the kit with `language`.
  void Install(const std::string& language = "en");
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

// A minimal global.xml: fonts system_12 (default) and system_button_12, a few colours.
extern const char* kMinimalGlobalXml;

}  // namespace vlm::kit::testing
