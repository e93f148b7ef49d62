#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/control.h"
#include "kit/xml_node.h"

namespace vlm::kit {

// Makes a control for a layout element the kit does not know ("CefControl"); nullptr
// lets the kit fall back to its own kinds, then to a plain Control.
using CreateControlFn = std::function<std::unique_ptr<Control>(const std::string& type)>;

struct BuiltLayout {
  std::unique_ptr<Control> root;
  // Attributes of a <Window> element around the root, when the layout has one.
  std::vector<std::pair<std::string, std::string>> windowAttributes;
};

// The kit's own control kinds by element name; nullptr for an unknown name.
std::unique_ptr<Control> CreateBuiltinControl(const std::string& type);

// Builds the layout file at `themePath` (relative to the theme: "main/skin.xml").
// Image names inside it resolve against the file's folder.
bool BuildLayout(const std::string& themePath, const CreateControlFn& create, BuiltLayout& out,
                 std::string* error = nullptr);
// Builds one element and its children.
std::unique_ptr<Control> BuildControl(const XmlNode& node, const std::string& resourceDir,
                                      const CreateControlFn& create);

}  // namespace vlm::kit
