/*
 * Runs every UI test in one Qt application: it defaults Qt to the offscreen platform, points the
 * runtime, font and autostart folders at a per-process scratch folder, and registers a Qt task
 * runner as the UI thread. It then loads the embedded skin with the JP platform tag, Japanese
 * images and English texts, runs the tests, and removes the scratch folder.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>

#include "base/thread_registry.h"
#include "embedded_skin.h"
#include "kit/global_manager.h"
#include "kit/qt/qt_task_runner.h"

int main(int argc, char** argv) {
  // An already set platform is kept, so the tests can also run against a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Nothing of the test may land in the real home: ports, fonts and autostart go to a
  // folder of its own.
  auto scratch = std::filesystem::temp_directory_path() / ("vlm-ui-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  for (const char* v : {"VLM_RUNTIME_DIR", "VLM_FONT_DIR", "VLM_AUTOSTART_DIR"}) {
    auto dir = scratch / v;
    std::filesystem::create_directories(dir);
    setenv(v, dir.c_str(), 1);
  }
  QApplication app(argc, argv);
  vlm::kit::QtTaskRunner runner;
  // Registered before RUN_ALL_TESTS and unregistered after it, so the runner stays in place for
  // the whole run.
  vlm::base::ThreadRegistry::Register(vlm::base::kUiThread, &runner);

  auto& gm = vlm::kit::GlobalManager::Instance();
  gm.SetPackage(vlm::kit::SkinPackage::OpenZipMemory(vlm::EmbeddedSkinPackage()));
  gm.SetPlatformTag("JP");
  gm.SetImageLanguage("ja");
  gm.Startup("resources\\", "themes\\default", "en");

  testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  vlm::base::ThreadRegistry::Unregister(vlm::base::kUiThread);
  std::error_code ec;
  // The error_code overload means a failed cleanup cannot throw and replace the tests' result.
  std::filesystem::remove_all(scratch, ec);
  return rc;
}
