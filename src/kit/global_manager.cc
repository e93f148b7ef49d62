/*
 * Process-wide singleton holding the skin package, the resource and theme roots, the parsed global
 * style, the language string table, font family overrides, a cache of decoded images and the list
 * of open windows. Startup fixes the roots and loads global.xml and the language file; every read
 * goes through the package set by SetPackage, and without one every read fails. SetPackage,
 * ClosePackage and Shutdown clear the image cache, so later lookups decode again. Fonts are built
 * on demand from style entries, with the system and button faces resolved through overrides and
 * platform fallbacks.
 */
#include "kit/global_manager.h"

#include <algorithm>

#include "kit/native_window.h"
#include "kit/window.h"

namespace vlm::kit {
namespace {

// Normalizes and appends one slash so roots join to relative paths by plain concatenation; an
// empty path stays empty instead of becoming "/".
std::string FolderPath(const std::string& path) {
  std::string p = NormalizePackagePath(path);
  if (!p.empty()) p += '/';
  return p;
}

// Key suffix for font overrides; any style not bold or italic maps to "regular".
const char* StyleName(GlobalManager::FontStyle s) {
  switch (s) {
    case GlobalManager::FontStyle::kBold: return "bold";
    case GlobalManager::FontStyle::kItalic: return "italic";
    default: return "regular";
  }
}

}  // namespace

GlobalManager& GlobalManager::Instance() {
  // Function-local static, so it is built on first call with thread-safe initialization.
  static GlobalManager instance;
  return instance;
}

GlobalManager::GlobalManager() {
#ifdef _WIN32
  fallbackFamilies_ = {"微软雅黑", "Arial"};
#else
  // The CJK family covers Latin, kana and hanzi; the text engine finds Thai and Arabic
  // glyphs in the others by itself.
  fallbackFamilies_ = {"Noto Sans CJK JP", "Noto Sans CJK SC", "DejaVu Sans", "Loma"};
#endif
}

void GlobalManager::SetPackage(std::unique_ptr<SkinPackage> package) {
  package_ = std::move(package);
  images_.clear();
}

void GlobalManager::ClosePackage() {
  package_.reset();
  images_.clear();
}

bool GlobalManager::Startup(const std::string& resourcePath, const std::string& theme,
                            const std::string& language) {
  resourceRoot_ = FolderPath(resourcePath);
  // The theme folder is looked up inside the resource root, not beside it.
  themeRoot_ = FolderPath(resourceRoot_ + theme);
  language_ = language;
  std::string xml;
  // The language is loaded even when global.xml fails; the return value reports only the style.
  bool ok = ReadFile(ThemePath("global.xml"), xml) && style_.Load(xml);
  ReloadLanguage();
  return ok;
}

void GlobalManager::Shutdown() {
  images_.clear();
  style_.Clear();
}

std::string GlobalManager::ResourcePath(const std::string& relative) const {
  return NormalizePackagePath(resourceRoot_ + relative);
}

std::string GlobalManager::ThemePath(const std::string& relative) const {
  return NormalizePackagePath(themeRoot_ + relative);
}

bool GlobalManager::ReadFile(const std::string& packagePath, std::string& out) const {
  return package_ && package_->Read(packagePath, out);
}

bool GlobalManager::FileExists(const std::string& packagePath) const {
  return package_ && package_->Exists(packagePath);
}

bool GlobalManager::ReloadLanguage() {
  std::string text;
  // A missing language file empties the table instead of keeping the previous language's strings.
  if (!ReadFile(ResourcePath("lang/" + language_ + ".ini"), text)) {
    strings_.Clear();
    return false;
  }
  strings_.Load(text);
  return true;
}

void GlobalManager::SetFontFamily(const std::string& face, FontStyle style, const std::string& family) {
  fontFamilies_[face + "/" + StyleName(style)] = family;
}

void GlobalManager::ResetFontFamilies() { fontFamilies_.clear(); }

bool GlobalManager::IsRightToLeftLanguage(const std::string& code) {
  // Compares only the part before the first underscore, so "ar_EG" and "he" are right-to-left;
  // with no underscore find gives npos and the whole code is used.
  std::string base = code.substr(0, code.find('_'));
  return base == "ar" || base == "he" || base == "fa" || base == "ur";
}

Font GlobalManager::MakeFont(const FontEntry& entry) const {
  Font font;
  if (entry.face == "system" || entry.face == "button") {
    // Bold wins over italic when both are set, since only one override key is looked up.
    FontStyle style = entry.bold ? FontStyle::kBold : entry.italic ? FontStyle::kItalic : FontStyle::kRegular;
    auto it = fontFamilies_.find(entry.face + "/" + StyleName(style));
    // The override comes first, then every fallback family; other faces get only their own name.
    if (it != fontFamilies_.end() && !it->second.empty()) font.families.push_back(it->second);
    for (const auto& f : fallbackFamilies_) font.families.push_back(f);
  } else {
    font.families.push_back(entry.face);
  }
  // Sizes below one are raised to one pixel.
  font.pixelSize = std::max(1, entry.size);
  font.bold = entry.bold;
  font.underline = entry.underline;
  font.italic = entry.italic;
  font.antialias = textAntiAlias_;
  return font;
}

Font GlobalManager::GetFont(const std::string& id, bool forButton) const {
  const FontEntry* entry = id.empty() ? nullptr : style_.Font(id);
  // An empty or unknown id falls back to the default (or button) font; with no default either, a
  // system-face entry with default fields is used.
  if (!entry) entry = forButton ? style_.DefaultButtonFont() : style_.DefaultFont();
  if (!entry) {
    FontEntry fallback;
    fallback.face = "system";
    return MakeFont(fallback);
  }
  return MakeFont(*entry);
}

bool GlobalManager::AddFontFile(const std::string& path) {
  return TextEngine::Get().AddFontFile(path);
}

const Image* GlobalManager::GetImage(const std::string& packagePath) {
  std::string path = NormalizePackagePath(packagePath);
  auto it = images_.find(path);
  // Failed decodes are cached as null images, so a missing file is read and decoded only once per
  // package.
  if (it != images_.end()) return it->second.isNull() ? nullptr : &it->second;
  std::string bytes;
  Image image;
  if (ReadFile(path, bytes)) image = codec::Decode(bytes);
  auto& slot = images_[path];
  slot = std::move(image);
  return slot.isNull() ? nullptr : &slot;
}

void GlobalManager::AddWindow(Window* window) { windows_.push_back(window); }

void GlobalManager::RemoveWindow(Window* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

Window* GlobalManager::FindWindowByClass(const std::string& className) const {
  for (Window* w : windows_)
    if (w->className() == className) return w;
  return nullptr;
}

void GlobalManager::RefreshAllWindows() {
  for (Window* w : windows_) w->Relayout();
}

int GlobalManager::displayScale() const {
  // A positive stored scale overrides the screen's; zero or negative asks the backend on every
  // call.
  if (displayScale_ > 0) return displayScale_;
  return backend::ScreenScalePercent();
}

}  // namespace vlm::kit
