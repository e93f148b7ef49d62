#pragma once

#include <string>

namespace vlm::core {

// The language strings as the core sees them; the UI kit owns the real table.
class StringTable {
 public:
  virtual ~StringTable() = default;
  // The text of `id` in the current language; empty when the table lacks it.
  virtual std::string Get(const std::string& id) const = 0;
  virtual void Set(const std::string& id, const std::string& text) = 0;
};

}  // namespace vlm::core
