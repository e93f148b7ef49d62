#include "kit/builder.h"

#include "kit/box.h"
#include "kit/button.h"
#include "kit/combo.h"
#include "kit/global_manager.h"
#include "kit/label.h"
#include "kit/list_box.h"
#include "kit/option.h"
#include "kit/progress.h"
#include "kit/rich_edit.h"
#include "kit/tab_box.h"

namespace vlm::kit {

std::unique_ptr<Control> CreateBuiltinControl(const std::string& type) {
  if (type == "Control") return std::make_unique<Control>();
  if (type == "Label" || type == "Text") return std::make_unique<Label>();
  if (type == "Button") return std::make_unique<Button>();
  if (type == "Option") return std::make_unique<Option>();
  if (type == "CheckBox") return std::make_unique<CheckBox>();
  if (type == "Progress") return std::make_unique<Progress>();
  if (type == "RichEdit") return std::make_unique<RichEdit>();
  if (type == "Combo") return std::make_unique<Combo>();
  if (type == "Box") return std::make_unique<Box>();
  if (type == "HBox") return std::make_unique<HBox>();
  if (type == "VBox") return std::make_unique<VBox>();
  if (type == "TabBox") return std::make_unique<TabBox>();
  if (type == "ListBox" || type == "VListBox") return std::make_unique<VListBox>();
  if (type == "HListBox") return std::make_unique<HListBox>();
  if (type == "ListContainerElement") return std::make_unique<ListContainerElement>();
  return nullptr;
}

std::unique_ptr<Control> BuildControl(const XmlNode& node, const std::string& resourceDir,
                                      const CreateControlFn& create) {
  std::unique_ptr<Control> control;
  if (create) control = create(node.name);
  if (!control) control = CreateBuiltinControl(node.name);
  // An unknown kind still occupies its place and can be found by name.
  if (!control) control = std::make_unique<Control>();
  control->SetResourceDir(resourceDir);
  // Lists take the skin's scrollbar look unless their own attributes say otherwise.
  if (auto* list = dynamic_cast<ListBox*>(control.get()))
    list->ApplyClass(list->direction() == Box::Direction::kHorizontal ? "hscrollbar" : "vscrollbar");
  // The class goes first so that the element's own attributes override it.
  if (const std::string* cls = node.Attribute("class")) control->ApplyClass(*cls);
  for (const auto& [k, v] : node.attributes)
    if (k != "class") control->SetAttribute(k, v);
  if (auto* combo = dynamic_cast<Combo*>(control.get())) {
    for (const auto& child : node.children)
      if (auto item = BuildControl(*child, resourceDir, create)) combo->AddItem(std::move(item));
    return control;
  }
  if (Box* box = control->AsBox()) {
    for (const auto& child : node.children) {
      if (child->name == "Font" || child->name == "Class" || child->name == "TextColor") continue;
      box->Add(BuildControl(*child, resourceDir, create));
    }
  }
  return control;
}

bool BuildLayout(const std::string& themePath, const CreateControlFn& create, BuiltLayout& out,
                 std::string* error) {
  auto& gm = GlobalManager::Instance();
  std::string xml;
  std::string path = gm.ThemePath(themePath);
  if (!gm.ReadFile(path, xml)) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  auto doc = ParseXml(xml, error);
  if (!doc) return false;
  std::string dir = NormalizePackagePath(themePath);
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);

  const XmlNode* element = doc.get();
  if (doc->name == "Window") {
    out.windowAttributes = doc->attributes;
    element = nullptr;
    for (const auto& child : doc->children) {
      // Layout-local styles extend the global ones.
      if (child->name == "Class") gm.style().SetClass(child->AttributeOr("name"), child->AttributeOr("value"));
      else if (child->name == "TextColor") {
        if (auto c = ParseHexColor(child->AttributeOr("value"))) gm.style().SetColor(child->AttributeOr("name"), *c);
      } else if (child->name != "Font" && !element) element = child.get();
    }
    if (!element) {
      if (error) *error = "layout has no root control";
      return false;
    }
  }
  out.root = BuildControl(*element, dir, create);
  return out.root != nullptr;
}

}  // namespace vlm::kit
