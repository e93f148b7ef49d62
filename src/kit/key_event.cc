/*
 * Maps automation key names to Key values by a linear scan of a fixed table. Matching is
 * case-sensitive, and any name not in the table, "A" included, gives kOther.
 */
#include "kit/key_event.h"

#include <utility>

namespace vlm::kit {

Key KeyFromName(const std::string& name) {
  static const std::pair<const char*, Key> kKeys[] = {
      {"Escape", Key::kEscape}, {"Return", Key::kReturn},       {"Enter", Key::kEnter},   {"Tab", Key::kTab},
      {"Backtab", Key::kBacktab}, {"Space", Key::kSpace},       {"Backspace", Key::kBackspace},
      {"Delete", Key::kDelete}, {"Left", Key::kLeft},           {"Right", Key::kRight},   {"Up", Key::kUp},
      {"Down", Key::kDown},     {"Home", Key::kHome},           {"End", Key::kEnd},       {"PageUp", Key::kPageUp},
      {"PageDown", Key::kPageDown}};
  for (const auto& [n, k] : kKeys)
    if (name == n) return k;
  return Key::kOther;
}

}  // namespace vlm::kit
