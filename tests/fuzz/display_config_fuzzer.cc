// The display configuration ("common_config*.json") from a replacement skin.

#include <map>

#include "core/display_config.h"
#include "core/string_table.h"
#include "fuzz_target.h"

namespace {

// A map-backed string table; Get returns an empty string for an unknown id.
class Strings : public vlm::core::StringTable {
 public:
  std::string Get(const std::string& id) const override {
    auto it = texts_.find(id);
    return it == texts_.end() ? std::string() : it->second;
  }
  void Set(const std::string& id, const std::string& text) override { texts_[id] = text; }

 private:
  std::map<std::string, std::string> texts_;
};

}  // namespace

// The first byte picks the language, data[0] % 4 out of four, and its bit valued 4 decides whether
// a table is passed. For example, 6 gives zh_CN and no table.
VLM_FUZZ_TARGET(display_config) {
  // Needed because data[0] is read and size - 1 would wrap around.
  if (size < 1) return 0;
  static const char* const kLanguages[] = {"en", "ja", "zh_CN", "ar"};
  Strings strings;
  std::map<std::string, std::string> titles, links;
  std::vector<vlm::core::MenuLink> menu;
  (void)vlm::core::ParseDisplayConfig(std::string(reinterpret_cast<const char*>(data + 1), size - 1),
                                      kLanguages[data[0] % 4], data[0] & 4 ? nullptr : &strings,
                                      titles, links, menu);
  return 0;
}
