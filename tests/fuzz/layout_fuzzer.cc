// Layout and style files (XML) from a replacement skin, with the attribute lists that
// classes carry in their values.

#include "fuzz_target.h"
#include "kit/xml_node.h"

namespace {

void Walk(const vlm::kit::XmlNode& node, int depth) {
  for (const auto& [key, value] : node.attributes) (void)vlm::kit::ParseAttributeList(value);
  (void)node.AttributeOr("name");
  for (const auto& child : node.children) Walk(*child, depth + 1);
}

}  // namespace

VLM_FUZZ_TARGET(layout) {
  std::string error;
  auto root = vlm::kit::ParseXml(std::string(reinterpret_cast<const char*>(data), size), &error);
  if (root) Walk(*root, 0);
  return 0;
}
