#include "ui/skin_loader.h"

#include <filesystem>

#include "core/launcher_context.h"
#include "embedded_skin.h"
#include "kit/automation_server.h"
#include "kit/global_manager.h"
#include "platform/platform.h"
#include "ui/ui_fonts.h"
#include "util/file_util.h"

namespace vlm::ui {

namespace {
constexpr const char* kResourceType = "RESOURCES";
constexpr int kSkinResourceId = 129;
// The main window's layout: a package without it cannot show the launcher at all.
constexpr const char* kMainLayout = "resources/themes/default/main/skin.xml";
bool usingReplacement = false;  // thread 0's
// This edition: the platform tag of layouts' `channel`, and the language of adapted images.
constexpr const char* kPlatformTag = "JP";
constexpr const char* kImageLanguage = "ja";
}  // namespace

void RegisterEmbeddedSkinPackage() {
  if (!platform::FindResource(kResourceType, kSkinResourceId))
    platform::RegisterResource(kResourceType, kSkinResourceId, EmbeddedSkinPackage());
}

bool LoadSkinPackage() {
  auto& ctx = core::LauncherContext::Instance();
  auto& gm = kit::GlobalManager::Instance();
  std::error_code ec;
  std::filesystem::path replacement = ctx.LauncherPath("resources.zip");
  if (std::filesystem::is_regular_file(replacement, ec)) {
    gm.ClosePackage();
    std::filesystem::path copy = std::filesystem::path(ctx.UpdateDir()) / "tmp_resources.zip";
    // The copy is ours: the folder is made when missing, a link under its name replaced.
    util::MakeDirsBelow(ctx.LauncherDir(), ctx.UpdateDir());
    if (util::CopyFile(replacement.string(), copy.string())) {
      // A replacement that is not a readable archive, or has no main window, would leave
      // the launcher without a window; the embedded package is the better choice then.
      auto package = kit::SkinPackage::OpenZipFile(copy.string());
      if (package && package->Exists(kMainLayout)) {
        gm.SetPackage(std::move(package));
        usingReplacement = true;
        return true;
      }
    }
  }
  gm.ClosePackage();
  auto bytes = platform::FindResource(kResourceType, kSkinResourceId);
  if (!bytes) return false;
  auto package = kit::SkinPackage::OpenZipMemory(*bytes);
  if (!package) return false;
  gm.SetPackage(std::move(package));
  usingReplacement = false;
  return true;
}

bool UseEmbeddedSkinPackage() {
  if (!usingReplacement) return false;
  auto bytes = platform::FindResource(kResourceType, kSkinResourceId);
  auto package = bytes ? kit::SkinPackage::OpenZipMemory(*bytes) : nullptr;
  if (!package) return false;
  kit::GlobalManager::Instance().SetPackage(std::move(package));
  usingReplacement = false;
  return true;
}

void StartKit(core::LauncherContext& ctx) {
  auto& gm = kit::GlobalManager::Instance();
  LoadSkinPackage();
  ApplyUiFonts();
  gm.SetPlatformTag(kPlatformTag);
  gm.SetImageLanguage(kImageLanguage);
  gm.Startup("resources\\", "themes\\default", ctx.languageCode);
  ctx.readSkinFile = [](const std::string& name, std::string& out) {
    auto& gm = kit::GlobalManager::Instance();
    return gm.ReadFile(gm.ThemePath(name), out);
  };
  ctx.reopenSkinPackage = []() {
    auto& gm = kit::GlobalManager::Instance();
    bool ok = LoadSkinPackage();
    std::string xml;
    if (gm.ReadFile(gm.ThemePath("global.xml"), xml)) gm.style().Load(xml);
    gm.ReloadLanguage();
    gm.RefreshAllWindows();
    return ok;
  };
  kit::AutomationServer::StartFromEnvironment();
}

}  // namespace vlm::ui
