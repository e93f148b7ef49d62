/*
 * Pushes the stored font defaults into the kit: families are cleared first, then an installed set
 * registers its font files and fills three styles of the "system" and "button" faces.
 */
#include "ui/ui_fonts.h"

#include "core/self_update.h"
#include "kit/global_manager.h"

namespace vlm::ui {

void ApplyUiFonts() {
  auto& gm = kit::GlobalManager::Instance();
  const core::UiFontDefaults& fonts = core::UiFonts();
  gm.ResetFontFamilies();
  if (fonts.installed) {
    for (const auto& file : fonts.fontFiles) kit::GlobalManager::AddFontFile(file);
    for (const char* face : {"system", "button"}) {
      gm.SetFontFamily(face, kit::GlobalManager::FontStyle::kRegular, fonts.regular);
      gm.SetFontFamily(face, kit::GlobalManager::FontStyle::kBold, fonts.bold);
      gm.SetFontFamily(face, kit::GlobalManager::FontStyle::kItalic, fonts.italic);
    }
  }
  // Without installed fonts anti-aliasing stays off, whatever the stored switch says.
  gm.SetTextAntiAlias(fonts.installed && fonts.textAntiAlias);
}

}  // namespace vlm::ui
