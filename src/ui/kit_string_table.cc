/*
 * Forwards the core's string reads and writes to the kit's global string manager.
 */
#include "ui/kit_string_table.h"

#include "kit/global_manager.h"

namespace vlm::ui {

std::string KitStringTable::Get(const std::string& id) const { return kit::GlobalManager::Instance().GetText(id); }

void KitStringTable::Set(const std::string& id, const std::string& text) {
  kit::GlobalManager::Instance().strings().Set(id, text);
}

}  // namespace vlm::ui
