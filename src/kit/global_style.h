#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/color.h"

namespace vlm::kit {

struct FontEntry {
  std::string id;
  std::string face;  // "system", "button" or a family name
  int size = 12;     // pixel height
  bool bold = false;
  bool underline = false;
  bool italic = false;
  bool isDefault = false;
};

// What "global.xml" defines for every layout: fonts, named colours and classes.
class GlobalStyle {
 public:
  // Replaces everything with the definitions in `xml`; false when it does not parse.
  bool Load(const std::string& xml);
  void Clear();

  const FontEntry* Font(const std::string& id) const;
  // The default font for plain controls, and the one for buttons (a default whose face
  // is "button"); each falls back to the other.
  const FontEntry* DefaultFont() const;
  const FontEntry* DefaultButtonFont() const;
  const std::map<std::string, FontEntry>& fonts() const { return fonts_; }

  // A named colour, or a literal "#AARRGGBB".
  std::optional<kit::Color> Color(const std::string& nameOrValue) const;
  void SetColor(const std::string& name, kit::Color color) { colors_[name] = color; }

  // The attributes of a class, in order; nullptr when unknown.
  const std::vector<std::pair<std::string, std::string>>* Class(const std::string& name) const;
  void SetClass(const std::string& name, const std::string& attributeList);

 private:
  std::map<std::string, FontEntry> fonts_;
  std::string defaultFont_;
  std::string defaultButtonFont_;
  std::map<std::string, kit::Color> colors_;
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> classes_;
};

}  // namespace vlm::kit
