#include "kit/xml_node.h"

#include <QString>
#include <QXmlStreamReader>

#include <cctype>

namespace vlm::kit {

const std::string* XmlNode::Attribute(const std::string& key) const {
  for (const auto& [k, v] : attributes)
    if (k == key) return &v;
  return nullptr;
}

std::string XmlNode::AttributeOr(const std::string& key, const std::string& fallback) const {
  const std::string* v = Attribute(key);
  return v ? *v : fallback;
}

std::unique_ptr<XmlNode> ParseXml(const std::string& text, std::string* error) {
  QXmlStreamReader reader(QByteArray::fromRawData(text.data(), static_cast<int>(text.size())));
  std::unique_ptr<XmlNode> root;
  std::vector<XmlNode*> stack;
  while (!reader.atEnd()) {
    auto token = reader.readNext();
    if (token == QXmlStreamReader::StartElement) {
      auto node = std::make_unique<XmlNode>();
      node->name = reader.name().toString().toStdString();
      for (const auto& a : reader.attributes())
        node->attributes.emplace_back(a.name().toString().toStdString(), a.value().toString().toStdString());
      XmlNode* raw = node.get();
      if (stack.empty()) {
        if (root) break;  // a second root element: ignore the rest
        root = std::move(node);
      } else {
        stack.back()->children.push_back(std::move(node));
      }
      stack.push_back(raw);
    } else if (token == QXmlStreamReader::EndElement) {
      if (!stack.empty()) stack.pop_back();
    }
  }
  if (reader.hasError() || !root) {
    if (error) *error = reader.hasError() ? reader.errorString().toStdString() : "no root element";
    return nullptr;
  }
  return root;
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
    if (i >= n || text[i] != '=') break;
    ++i;
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= n || (text[i] != '"' && text[i] != '\'')) break;
    char quote = text[i++];
    size_t valueStart = i;
    while (i < n && text[i] != quote) ++i;
    out.emplace_back(key, text.substr(valueStart, i - valueStart));
    if (i < n) ++i;
  }
  return out;
}

}  // namespace vlm::kit
