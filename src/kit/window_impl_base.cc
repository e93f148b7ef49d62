/*
 * Builds a window from a skin layout file; the layout's window attributes are applied, its root is
 * attached, and then InitWindow runs.
 */
#include "kit/window_impl_base.h"

#include "kit/builder.h"

namespace vlm::kit {

bool WindowImplBase::OnCreate() {
  BuiltLayout layout;
  std::string folder = GetSkinFolder();
  // An empty folder means the file name is used as it stands.
  std::string path = folder.empty() ? GetSkinFile() : folder + "/" + GetSkinFile();
  if (!BuildLayout(path, [this](const std::string& type) { return CreateControl(type); }, layout, &buildError_))
    return false;
  for (const auto& [k, v] : layout.windowAttributes) SetWindowAttribute(k, v);
  AttachRoot(std::move(layout.root));
  InitWindow();
  return true;
}

}  // namespace vlm::kit
