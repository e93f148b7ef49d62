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

// Builds the layout at `themePath` into a control made by the caller, so that a page of
// a window can be a class of its own: the root element's attributes go to `target` and
// its children become the children of `target` (when it is a box; an HBox or VBox root
// also gives a plain box its direction). Window attributes of the file are ignored.
bool BuildLayoutInto(const std::string& themePath, Control& target, const CreateControlFn& create = {},
                     std::string* error = nullptr);
// The same into a new `T` (a Box or Control subclass); nullptr when the file cannot be read.
template <typename T, typename... Args>
std::unique_ptr<T> BuildLayoutAs(const std::string& themePath, const CreateControlFn& create = {},
                                 std::string* error = nullptr, Args&&... args) {
  auto page = std::make_unique<T>(std::forward<Args>(args)...);
  if (!BuildLayoutInto(themePath, *page, create, error)) return nullptr;
  return page;
}

}  // namespace vlm::kit
