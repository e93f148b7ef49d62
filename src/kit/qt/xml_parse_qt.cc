// Layout files read by Qt's stream reader.
#include <QString>
#include <QXmlStreamReader>

#include "kit/xml_node.h"

namespace vlm::kit {

// Builds an element tree using a stack of open elements. Each start tag becomes a node that is
// appended to the innermost open element, or becomes the root. Each end tag closes the innermost
// element. Only names and attributes are kept; text and other tokens are skipped. On a reader
// error, or when there is no element at all, returns null and sets *error if one is given.
std::unique_ptr<XmlNode> ParseXml(const std::string& text, std::string* error) {
  // fromRawData wraps the bytes of text without copying them; the reader lives only inside this
  // call, so text outlives it.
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

}  // namespace vlm::kit
