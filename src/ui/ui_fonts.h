#pragma once

namespace vlm::ui {

// Gives the kit the launcher's own font families and the anti-aliasing switch, as the
// font installation left them (the kit falls back to its own choice when none are set).
void ApplyUiFonts();

}  // namespace vlm::ui
