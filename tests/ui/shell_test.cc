/*
 * Checks that DisplayAvailable reports a display only when one can actually be reached: a named Qt
 * platform, a remote X display, or a Wayland socket that exists in the runtime folder. ScopedEnv
 * sets the four variables for one case and restores them when the case's loop iteration ends, so
 * no case sees another's values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "ui/qt_ui_shell.h"

namespace vlm::ui {
namespace {

// Sets variables for one check and puts the old values back.
class ScopedEnv {
 public:
  // Records each variable's current value, or that it was absent, before changing it; a nullopt
  // value unsets the variable instead of setting it empty.
  explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& vars) {
    for (const auto& [k, v] : vars) {
      const char* old = std::getenv(k.c_str());
      saved_[k] = old ? std::optional<std::string>(old) : std::nullopt;
      if (v) setenv(k.c_str(), v->c_str(), 1);
      else unsetenv(k.c_str());
    }
  }
  // Replays saved_, so a variable that was absent before the case is unset again rather than
  // keeping the case's value.
  ~ScopedEnv() {
    for (const auto& [k, v] : saved_) {
      if (v) setenv(k.c_str(), v->c_str(), 1);
      else unsetenv(k.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Shell, ADisplayCountsOnlyWhenItCanBeReached) {
  auto runtime = std::filesystem::temp_directory_path() / "vlm-shell-test";
  std::filesystem::create_directories(runtime);
  // Only wayland-test is created, so the "exists" case finds it and wayland-none finds nothing.
  std::ofstream(runtime / "wayland-test") << "";
  struct Case {
    const char* label;
    std::optional<std::string> qpa, display, wayland;
    bool expected;
  };
  const Case cases[] = {
      {"nothing at all", std::nullopt, std::nullopt, std::nullopt, false},
      {"a named platform", "offscreen", std::nullopt, std::nullopt, true},
      {"a local X display without its socket", std::nullopt, ":4242", std::nullopt, false},
      {"a remote X display", std::nullopt, "remote-host:0", std::nullopt, true},
      {"a wayland socket that exists", std::nullopt, std::nullopt, "wayland-test", true},
      {"a wayland socket that does not", std::nullopt, std::nullopt, "wayland-none", false},
  };
  for (const Case& c : cases) {
    // XDG_RUNTIME_DIR is set in every case, so the Wayland lookups all look inside the test's own
    // folder.
    ScopedEnv env({{"QT_QPA_PLATFORM", c.qpa}, {"DISPLAY", c.display}, {"WAYLAND_DISPLAY", c.wayland},
                   {"XDG_RUNTIME_DIR", runtime.string()}});
    EXPECT_EQ(DisplayAvailable(), c.expected) << c.label;
  }
  std::filesystem::remove_all(runtime);
}

}  // namespace
}  // namespace vlm::ui
