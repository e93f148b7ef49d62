#pragma once

#include "core/string_table.h"

namespace vlm::ui {

// The core's view of the kit's language strings. An unknown key gives the empty text,
// the same as a text identifier in a layout.
class KitStringTable : public core::StringTable {
 public:
  std::string Get(const std::string& id) const override;
  void Set(const std::string& id, const std::string& text) override;
};

}  // namespace vlm::ui
