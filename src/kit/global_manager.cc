#include "kit/global_manager.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include "kit/window.h"

namespace vlm::kit {
namespace {

std::string FolderPath(const std::string& path) {
  std::string p = NormalizePackagePath(path);
  if (!p.empty()) p += '/';
  return p;
}

const char* StyleName(GlobalManager::FontStyle s) {
  switch (s) {
    case GlobalManager::FontStyle::kBold: return "bold";
    case GlobalManager::FontStyle::kItalic: return "italic";
    default: return "regular";
  }
}

}  // namespace

GlobalManager& GlobalManager::Instance() {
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
  themeRoot_ = FolderPath(resourceRoot_ + theme);
  language_ = language;
  std::string xml;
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
  std::string base = code.substr(0, code.find('_'));
  return base == "ar" || base == "he" || base == "fa" || base == "ur";
}

QFont GlobalManager::MakeFont(const FontEntry& entry) const {
  QStringList families;
  if (entry.face == "system" || entry.face == "button") {
    FontStyle style = entry.bold ? FontStyle::kBold : entry.italic ? FontStyle::kItalic : FontStyle::kRegular;
    auto it = fontFamilies_.find(entry.face + "/" + StyleName(style));
    if (it != fontFamilies_.end() && !it->second.empty()) families << QString::fromStdString(it->second);
    for (const auto& f : fallbackFamilies_) families << QString::fromStdString(f);
  } else {
    families << QString::fromStdString(entry.face);
  }
  QFont font;
  font.setFamilies(families);
  font.setPixelSize(std::max(1, entry.size));
  font.setBold(entry.bold);
  font.setUnderline(entry.underline);
  font.setItalic(entry.italic);
  font.setStyleStrategy(textAntiAlias_ ? QFont::PreferAntialias : QFont::NoAntialias);
  return font;
}

QFont GlobalManager::GetFont(const std::string& id, bool forButton) const {
  const FontEntry* entry = id.empty() ? nullptr : style_.Font(id);
  if (!entry) entry = forButton ? style_.DefaultButtonFont() : style_.DefaultFont();
  if (!entry) {
    FontEntry fallback;
    fallback.face = "system";
    return MakeFont(fallback);
  }
  return MakeFont(*entry);
}

bool GlobalManager::AddFontFile(const std::string& path) {
  return QFontDatabase::addApplicationFont(QString::fromStdString(path)) >= 0;
}

const QImage* GlobalManager::GetImage(const std::string& packagePath) {
  std::string path = NormalizePackagePath(packagePath);
  auto it = images_.find(path);
  if (it != images_.end()) return it->second.isNull() ? nullptr : &it->second;
  std::string bytes;
  QImage image;
  if (ReadFile(path, bytes))
    image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
  if (!image.isNull() && image.format() != QImage::Format_ARGB32_Premultiplied)
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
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
  if (displayScale_ > 0) return displayScale_;
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? qRound(screen->devicePixelRatio() * 100) : 100;
}

}  // namespace vlm::kit
