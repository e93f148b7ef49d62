/*
 * Looks up element attributes by linear scan, and splits a quoted attribute-list string into
 * key/value pairs in document order.
 */
#include "kit/xml_node.h"

#include <cctype>

namespace vlm::kit {

const std::string* XmlNode::Attribute(const std::string& key) const {
  // Returns the first match, so a duplicate key yields its earliest value.
  for (const auto& [k, v] : attributes)
    if (k == key) return &v;
  return nullptr;
}

std::string XmlNode::AttributeOr(const std::string& key, const std::string& fallback) const {
  const std::string* v = Attribute(key);
  return v ? *v : fallback;
}

std::vector<std::pair<std::string, std::string>> ParseAttributeList(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t i = 0, n = text.size();
  while (i < n) {
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    size_t keyStart = i;
    while (i < n && text[i] != '=' && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::string key = text.substr(keyStart, i - keyStart);
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // A key without '=' ends parsing, and the pairs read so far are kept.
    if (i >= n || text[i] != '=') break;
    ++i;
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // An unquoted value also stops parsing: for example, `a="1" b=2` yields only a=1.
    if (i >= n || (text[i] != '"' && text[i] != '\'')) break;
    char quote = text[i++];
    size_t valueStart = i;
    while (i < n && text[i] != quote) ++i;
    out.emplace_back(key, text.substr(valueStart, i - valueStart));
    // Skips the closing quote; an unclosed value runs to the end of the text.
    if (i < n) ++i;
  }
  return out;
}

}  // namespace vlm::kit
