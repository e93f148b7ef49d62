#pragma once

// One call per window the main window opens, so each window's own code can change
// without touching the main window or its pages.

#include <functional>
#include <string>

#include "kit/geometry.h"

namespace vlm::kit {
class Window;
}

namespace vlm::ui {

// The install-folder dialog; `done` receives 1 when a folder was confirmed, else 0.
void OpenSetupPathDialog(kit::Window* owner, std::function<void(int)> done);
// The pre-download confirmation; 1 starts the pre-download.
void OpenPreDlcDialog(kit::Window* owner, std::function<void(int)> done);

// The hover popup of the pre-download corner, placed against `anchor` (screen
// coordinates). nullptr when no popup could be shown.
struct PreDlcPopupTexts {
  std::string size;
  std::string time;
  std::string speed;
};
kit::Window* OpenPreDlcPopup(kit::Window* owner, const kit::Rect& anchor, const PreDlcPopupTexts& texts);
void UpdatePreDlcPopup(kit::Window* popup, const PreDlcPopupTexts& texts);

}  // namespace vlm::ui
