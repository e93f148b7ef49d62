#pragma once

#include <string>

#include "kit/window_impl_base.h"

namespace vlm::ui {

// The pre-download corner's hover popup: size, time left and speed, placed above the
// corner's hint box at the main window's right edge. It never takes activation or the
// focus, so showing it cannot make the main window flicker. The opener keeps it and
// closes it (Close) when the pointer leaves.
class PreDlcPopupForm : public kit::WindowImplBase {
 public:
  // Gap between the popup and the hint box, in logical pixels (the display scale
  // applies to it with everything else).
  static constexpr int kGap = 5;

  PreDlcPopupForm();
  std::string GetSkinFolder() override { return "predlc"; }
  std::string GetSkinFile() override { return "popup_skin.xml"; }
  std::string GetWindowClassName() const override { return "PreDlcPopupForm"; }
  void InitWindow() override;

  // Creates and shows the popup over the main window ("Launcher"). `hintTop` is the top
  // of the hint box in the main window's client coordinates (its frame, shadow left
  // out). False, and the object deleted, when there is no main window or no window.
  bool ShowNear(int hintTop, const std::string& sizeText, const std::string& timeText,
                const std::string& speedText);
  void SetTimeAndSpeed(const std::string& timeText, const std::string& speedText);

  // Where the popup's frame goes for a main window frame and popup size: at the main
  // window's right edge (left in a right-to-left language), `kGap` above the hint, never off the screen's left or top
  // edge, then kept wholly on the screen.
  static kit::Point Placement(const kit::Rect& mainFrame, int hintTop, const kit::Size& popup);
  // A hint control's top in its window's client coordinates.
  static int HintTop(const kit::Control* hint);
};

}  // namespace vlm::ui
