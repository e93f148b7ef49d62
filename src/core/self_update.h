#pragma once

// The self-update hand-off: a new launcher program, web-runtime files and fonts are
// staged in the update folder while the launcher runs; when it exits, a copy of the
// launcher ("launcher_temp") runs in the "replace" mode, waits until the launcher is
// gone, puts the staged files in place and removes itself. Also the installation of
// the launcher's fonts into the user's font folder at every start.

#include <string>
#include <vector>

namespace vlm::core {

struct LauncherFont {
  const char* fileName;
  const char* familyName;
  int resourceId;  // resource type "FONTS"
};
inline constexpr LauncherFont kLauncherFonts[] = {
    {"LomaN.ttf", "Loma", 138},
    {"LomaB.ttf", "Loma Bold", 139},
    {"SourceHanSansCNRegular.ttf", "思源黑体 CN Regular", 143},
    {"SourceHanSansCNBold.ttf", "思源黑体 CN Bold", 142},
};

// What the UI kit is told once the fonts are in place: families for the "system" and
// "button" faces, and whether text is drawn anti-aliased. Left at the kit's own choice
// (empty families, no anti-aliasing) when the installation failed.
struct UiFontDefaults {
  bool installed = false;
  bool textAntiAlias = false;
  std::string regular, bold, italic;
  std::vector<std::string> fontFiles;  // the installed files, for the text engine
};
const UiFontDefaults& UiFonts();

// Wait of the replace process before it touches files. VLM_REPLACE_WAIT_MS shortens it
// for tests.
int ReplaceWaitMs();
// Program names on this platform.
std::string LauncherProgramFile();     // "launcher"
std::string ReplaceProgramFile();      // "launcher_temp"

// UI thread, after the worker has been joined. Starts at most one replace process per
// launcher process; false when none was started by this call.
bool StartReplaceProcess(bool withLauncher);
// The "replace" run mode; returns the exit code (after deleting its own program file).
int RunReplaceProcess(const std::string& source, const std::string& target,
                      const std::string& program);
void ApplyWebRuntimeUpdate();
void ApplyFontUpdate();
bool InstallFonts();
void UninstallFonts();

// Connects InstallFonts, UninstallFonts and StartReplaceProcess to the context's hooks.
void InstallSelfUpdateHooks();

}  // namespace vlm::core
