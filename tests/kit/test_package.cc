/*
 * Builds a throwaway skin package on disk for kit tests. The constructor makes a fresh folder
 * under the system temp directory. Write and WriteImage fill that folder with files. Install opens
 * the folder as the global manager's package and starts the kit. The destructor closes that
 * package before it deletes the folder.
 */
#include "test_package.h"

#include <fstream>
#include <random>

#include "kit/global_manager.h"

namespace vlm::kit::testing {

const char* kMinimalGlobalXml = R"(<?xml version="1.0" encoding="utf-8"?>
<Global>
  <Font id="system_12" name="system" size="12" default="true"/>
  <Font id="system_button_12" name="button" size="12" default="true"/>
  <Font id="system_20" name="system" size="20"/>
  <TextColor name="white" value="#ffffffff"/>
  <TextColor name="black" value="#ff000000"/>
  <TextColor name="blue" value="#ff6783be"/>
  <TextColor name="blue" value="#ff006DD9"/>
  <Class name="wide" value="width=&quot;300&quot; height=&quot;40&quot;"/>
</Global>
)";

TestPackage::TestPackage() {
  std::random_device rd;
  // A random suffix gives each instance its own folder name, so separate test runs do not write
  // into one folder.
  root_ = std::filesystem::temp_directory_path() / ("vlm-kit-test-" + std::to_string(rd()));
  std::filesystem::create_directories(root_);
}

TestPackage::~TestPackage() {
  GlobalManager::Instance().ClosePackage();
  std::error_code ec;
  // The error_code overload of remove_all reports failure through ec instead of throwing, so a
  // folder that cannot be deleted does not throw out of the destructor.
  std::filesystem::remove_all(root_, ec);
}

void TestPackage::Write(const std::string& path, const std::string& content) {
  auto full = root_ / path;
  std::filesystem::create_directories(full.parent_path());
  // The temporary stream is flushed and closed at the end of this statement. Binary mode writes
  // the content bytes without newline translation.
  std::ofstream(full, std::ios::binary) << content;
}

void TestPackage::WriteImage(const std::string& themePath, int w, int h, QColor color) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(color);
  auto full = root_ / ("resources/themes/default/" + themePath);
  std::filesystem::create_directories(full.parent_path());
  // The format is given as "PNG" explicitly rather than being taken from the file's extension.
  image.save(QString::fromStdString(full.string()), "PNG");
}

void TestPackage::Install(const std::string& language) {
  auto& gm = GlobalManager::Instance();
  gm.SetPackage(SkinPackage::OpenFolder(root_.string()));
  gm.SetPlatformTag("JP");
  gm.SetImageLanguage("");
  // The platform tag and the empty image language are set before Startup. Startup takes its
  // folders relative to the package root, with backslash separators.
  gm.Startup("resources\\", "themes\\default", language);
}

}  // namespace vlm::kit::testing
