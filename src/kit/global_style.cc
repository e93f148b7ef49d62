/*
 * Holds the definitions read from "global.xml". Load parses the document, drops every earlier
 * definition and walks the root's direct children, turning Font, TextColor or Color, and Class
 * elements into entries of three maps keyed by id or name. Fonts also record which ids were
 * flagged default, kept apart by whether their face is "button". Lookups return pointers into
 * these maps, which stay valid only until the next Load or Clear.
 */
#include "kit/global_style.h"

#include "kit/attribute_values.h"
#include "kit/xml_node.h"

namespace vlm::kit {

void GlobalStyle::Clear() {
  fonts_.clear();
  defaultFont_.clear();
  defaultButtonFont_.clear();
  colors_.clear();
  classes_.clear();
}

bool GlobalStyle::Load(const std::string& xml) {
  auto root = ParseXml(xml);
  // A document that does not parse leaves the previous definitions untouched, because Clear runs
  // only after a successful parse.
  if (!root) return false;
  Clear();
  for (const auto& node : root->children) {
    if (node->name == "Font") {
      FontEntry f;
      f.id = node->AttributeOr("id");
      f.face = node->AttributeOr("name", "system");
      f.size = ParseInt(node->AttributeOr("size"), 12);
      f.bold = ParseBool(node->AttributeOr("bold"));
      f.underline = ParseBool(node->AttributeOr("underline"));
      f.italic = ParseBool(node->AttributeOr("italic"));
      f.isDefault = ParseBool(node->AttributeOr("default"));
      // A font without an id could never be looked up, so it is skipped and cannot claim a default
      // either.
      if (f.id.empty()) continue;
      if (f.isDefault) {
        if (f.face == "button") {
          // Only the first default of each kind counts; a later font with default="true" is still
          // stored but does not take the default over.
          if (defaultButtonFont_.empty()) defaultButtonFont_ = f.id;
        } else if (defaultFont_.empty()) {
          defaultFont_ = f.id;
        }
      }
      fonts_[f.id] = f;
    } else if (node->name == "TextColor" || node->name == "Color") {
      auto c = ParseHexColor(node->AttributeOr("value"));
      // A name defined twice keeps its last value: later definitions are deliberate fixes.
      if (c) colors_[node->AttributeOr("name")] = *c;
    } else if (node->name == "Class") {
      SetClass(node->AttributeOr("name"), node->AttributeOr("value"));
    }
  }
  return true;
}

const FontEntry* GlobalStyle::Font(const std::string& id) const {
  auto it = fonts_.find(id);
  return it == fonts_.end() ? nullptr : &it->second;
}

const FontEntry* GlobalStyle::DefaultFont() const {
  if (auto* f = Font(defaultFont_)) return f;
  return Font(defaultButtonFont_);
}

const FontEntry* GlobalStyle::DefaultButtonFont() const {
  if (auto* f = Font(defaultButtonFont_)) return f;
  return Font(defaultFont_);
}

std::optional<Color> GlobalStyle::Color(const std::string& nameOrValue) const {
  // A leading '#' marks a literal, so "#FF000000" is parsed directly; any other string goes
  // through the named table and gives nullopt when it was never defined.
  if (!nameOrValue.empty() && nameOrValue[0] == '#') return ParseHexColor(nameOrValue);
  auto it = colors_.find(nameOrValue);
  if (it == colors_.end()) return std::nullopt;
  return it->second;
}

const std::vector<std::pair<std::string, std::string>>* GlobalStyle::Class(const std::string& name) const {
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : &it->second;
}

void GlobalStyle::SetClass(const std::string& name, const std::string& attributeList) {
  // An empty name is ignored, and a repeated name replaces the earlier attribute list as a whole.
  if (!name.empty()) classes_[name] = ParseAttributeList(attributeList);
}

}  // namespace vlm::kit
