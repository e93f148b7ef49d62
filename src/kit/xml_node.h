#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vlm::kit {

// A parsed XML element. Attributes keep their document order because later attributes
// override what earlier ones (and the class) set.
struct XmlNode {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::unique_ptr<XmlNode>> children;

  const std::string* Attribute(const std::string& key) const;
  std::string AttributeOr(const std::string& key, const std::string& fallback = {}) const;
};

// Parses a whole document; nullptr (with `error` set) when it is not well-formed.
std::unique_ptr<XmlNode> ParseXml(const std::string& text, std::string* error = nullptr);

// Parses an attribute list as classes carry it: `width="10" bkimage="file='a.png'"`.
std::vector<std::pair<std::string, std::string>> ParseAttributeList(const std::string& text);

}  // namespace vlm::kit
