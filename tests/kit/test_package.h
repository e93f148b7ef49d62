#pragma once

#include <QImage>

#include <filesystem>
#include <map>
#include <string>

namespace vlm::kit::testing {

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
