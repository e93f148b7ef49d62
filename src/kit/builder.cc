/*
 * Turns a parsed layout file into a tree of controls. ReadLayout loads and parses the file and
 * works out the folder that image names resolve against. RootElement picks the root control
 * element and registers any classes and text colours the file declares. BuildControl then creates
 * each element, asking the caller's factory first and the kit's own kinds second, and FillControl
 * copies the attributes and builds the children recursively.
 */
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

// Matching is exact and case sensitive; "ListBox" and "VListBox" both give a vertical list.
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

namespace {

// Order matters: the resource folder is set first so image attributes resolve against it, then the
// scrollbar class, then the element's class, then its own attributes, so each later step overrides
// the earlier ones.
void FillControl(const XmlNode& node, Control* control, const std::string& resourceDir,
                 const CreateControlFn& create) {
  control->SetResourceDir(resourceDir);
  // Lists take the skin's scrollbar look unless their own attributes say otherwise.
  if (auto* list = dynamic_cast<ListBox*>(control))
    list->ApplyClass(list->direction() == Box::Direction::kHorizontal ? "hscrollbar" : "vscrollbar");
  // The class goes first so that the element's own attributes override it.
  if (const std::string* cls = node.Attribute("class")) control->ApplyClass(*cls);
  // "class" was already applied above; skipping it here keeps it from running a second time after
  // the element's own attributes.
  for (const auto& [k, v] : node.attributes)
    if (k != "class") control->SetAttribute(k, v);
  // A combo's child elements become its items, not children in the tree; the return keeps them
  // from being added a second time below.
  if (auto* combo = dynamic_cast<Combo*>(control)) {
    for (const auto& child : node.children)
      if (auto item = BuildControl(*child, resourceDir, create)) combo->AddItem(std::move(item));
    return;
  }
  if (Box* box = control->AsBox()) {
    for (const auto& child : node.children) {
      // These elements carry style data for the window, not controls, so they are not built as
      // children.
      if (child->name == "Font" || child->name == "Class" || child->name == "TextColor") continue;
      box->Add(BuildControl(*child, resourceDir, create));
    }
  }
}

// The file's root control element (inside <Window> when there is one), after taking the
// layout-local styles; nullptr with `error` set when there is none.
const XmlNode* RootElement(const XmlNode& doc, BuiltLayout* out, std::string* error) {
  // A file without a <Window> wrapper is itself the root element and declares no styles.
  if (doc.name != "Window") return &doc;
  auto& gm = GlobalManager::Instance();
  // The attributes are copied only when there is somewhere to put them; BuildLayoutInto passes
  // nullptr and so ignores them.
  if (out) out->windowAttributes = doc.attributes;
  const XmlNode* element = nullptr;
  // Every Class and TextColor child is registered, wherever it sits relative to the root element,
  // before any control is built. Only the first other non-Font child becomes the root, and later
  // ones are ignored.
  for (const auto& child : doc.children) {
    // Layout-local styles extend the global ones.
    if (child->name == "Class") gm.style().SetClass(child->AttributeOr("name"), child->AttributeOr("value"));
    else if (child->name == "TextColor") {
      // A colour value that does not parse is dropped silently.
      if (auto c = ParseHexColor(child->AttributeOr("value"))) gm.style().SetColor(child->AttributeOr("name"), *c);
    } else if (child->name != "Font" && !element) element = child.get();
  }
  if (!element && error) *error = "layout has no root control";
  return element;
}

// `dir` ends up as the folder part of the path, up to and including the last slash:
// "main/skin.xml" gives "main/", and "skin.xml" gives an empty folder.
std::unique_ptr<XmlNode> ReadLayout(const std::string& themePath, std::string& dir, std::string* error) {
  auto& gm = GlobalManager::Instance();
  std::string xml;
  std::string path = gm.ThemePath(themePath);
  if (!gm.ReadFile(path, xml)) {
    if (error) *error = "cannot read " + path;
    return nullptr;
  }
  auto doc = ParseXml(xml, error);
  dir = NormalizePackagePath(themePath);
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
  return doc;
}

}  // namespace

// Never returns nullptr, because an unknown element name still gets a plain Control.
std::unique_ptr<Control> BuildControl(const XmlNode& node, const std::string& resourceDir,
                                      const CreateControlFn& create) {
  std::unique_ptr<Control> control;
  // The caller's factory is asked first, so it can also replace a built-in kind.
  if (create) control = create(node.name);
  if (!control) control = CreateBuiltinControl(node.name);
  // An unknown kind still occupies its place and can be found by name.
  if (!control) control = std::make_unique<Control>();
  FillControl(node, control.get(), resourceDir, create);
  return control;
}

bool BuildLayoutInto(const std::string& themePath, Control& target, const CreateControlFn& create,
                     std::string* error) {
  std::string dir;
  auto doc = ReadLayout(themePath, dir, error);
  if (!doc) return false;
  const XmlNode* element = RootElement(*doc, nullptr, error);
  if (!element) return false;
  // Only a plain float box that is not a TabBox takes its direction from the root element's name;
  // a target whose direction is already set keeps it.
  if (Box* box = target.AsBox(); box && box->direction() == Box::Direction::kFloat && !dynamic_cast<TabBox*>(box)) {
    if (element->name == "HBox") box->SetDirection(Box::Direction::kHorizontal);
    else if (element->name == "VBox") box->SetDirection(Box::Direction::kVertical);
  }
  // The root element's attributes and children go onto `target` itself, with no extra wrapper
  // control.
  FillControl(*element, &target, dir, create);
  return true;
}

bool BuildLayout(const std::string& themePath, const CreateControlFn& create, BuiltLayout& out,
                 std::string* error) {
  std::string dir;
  auto doc = ReadLayout(themePath, dir, error);
  if (!doc) return false;
  const XmlNode* element = RootElement(*doc, &out, error);
  if (!element) return false;
  // The window attributes were already stored in `out` by RootElement.
  out.root = BuildControl(*element, dir, create);
  return out.root != nullptr;
}

}  // namespace vlm::kit
