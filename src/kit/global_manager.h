#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/global_style.h"
#include "kit/language_strings.h"
#include "kit/skin_package.h"

#include "kit/image.h"
#include "kit/text_engine.h"

namespace vlm::kit {

class Window;

// The kit's process-wide state, touched on the UI thread only (the language strings
// excepted, which lock themselves): the open skin package, the styles of "global.xml",
// the current language, the font families, the image cache and the live windows.
class GlobalManager {
 public:
  static GlobalManager& Instance();

  // ---- Skin package ----------------------------------------------------------------
  void SetPackage(std::unique_ptr<SkinPackage> package);
  void ClosePackage();
  SkinPackage* package() const { return package_.get(); }

  // Reads "global.xml" of the theme and the language file of `language`. The resource
  // path and theme take "\" or "/" ("resources\", "themes\default").
  bool Startup(const std::string& resourcePath, const std::string& theme, const std::string& language);
  void Shutdown();

  // Paths inside the package: below the resource folder, and below the theme folder.
  std::string ResourcePath(const std::string& relative) const;
  std::string ThemePath(const std::string& relative) const;
  bool ReadFile(const std::string& packagePath, std::string& out) const;
  bool FileExists(const std::string& packagePath) const;

  // ---- Language ----------------------------------------------------------------------
  const std::string& language() const { return language_; }
  void SetLanguage(const std::string& code) { language_ = code; }
  // The current language reads from right to left: every layout is mirrored when it is
  // placed, texts start at the right and images that point somewhere turn round.
  bool rightToLeft() const { return IsRightToLeftLanguage(language_); }
  static bool IsRightToLeftLanguage(const std::string& code);
  // Loads "lang/<language>.ini"; a missing file leaves the table empty (false).
  bool ReloadLanguage();
  LanguageStrings& strings() { return strings_; }
  std::string GetText(const std::string& key) const { return strings_.Get(key); }

  // ---- Styles and fonts ------------------------------------------------------------------
  GlobalStyle& style() { return style_; }
  enum class FontStyle { kRegular, kBold, kItalic };
  // The family that the faces "system" and "button" stand for, per style.
  void SetFontFamily(const std::string& face, FontStyle style, const std::string& family);
  void ResetFontFamilies();
  // Families tried when a face has none configured or the configured one is missing.
  void SetFallbackFamilies(std::vector<std::string> families) { fallbackFamilies_ = std::move(families); }
  Font MakeFont(const FontEntry& entry) const;
  // The font of `id`; the default (or default button) font when `id` is empty or unknown.
  Font GetFont(const std::string& id, bool forButton = false) const;
  void SetTextAntiAlias(bool on) { textAntiAlias_ = on; }
  // Display scale in percent (100, 150, 200). Layouts stay in logical pixels and the
  // backend maps them to the screen; pictures the kit renders itself (screenshots, previews) use this
  // scale. 0 follows the screen, which is the default.
  void SetDisplayScale(int percent) { displayScale_ = percent; }
  int displayScale() const;
  bool textAntiAlias() const { return textAntiAlias_; }
  // Makes a font file known to the text engine (the launcher's own fonts).
  static bool AddFontFile(const std::string& path);

  // ---- Edition -----------------------------------------------------------------------------
  void SetPlatformTag(const std::string& tag) { platformTag_ = tag; }
  const std::string& platformTag() const { return platformTag_; }
  // The language of language-adapted images; the UI language when empty.
  void SetImageLanguage(const std::string& code) { imageLanguage_ = code; }
  std::string EffectiveImageLanguage() const { return imageLanguage_.empty() ? language_ : imageLanguage_; }

  // ---- Images --------------------------------------------------------------------------------
  // Decoded image at a package path (cached); nullptr when missing or undecodable.
  const Image* GetImage(const std::string& packagePath);
  void ClearImageCache() { images_.clear(); }

  // ---- Windows -------------------------------------------------------------------------------
  void AddWindow(Window* window);
  void RemoveWindow(Window* window);
  const std::vector<Window*>& windows() const { return windows_; }
  Window* NewestWindow() const { return windows_.empty() ? nullptr : windows_.back(); }
  Window* FindWindowByClass(const std::string& className) const;
  // Lays out and repaints every window (after a language or font change).
  void RefreshAllWindows();

 private:
  GlobalManager();

  std::unique_ptr<SkinPackage> package_;
  std::string resourceRoot_ = "resources/";
  std::string themeRoot_ = "resources/themes/default/";
  std::string language_ = "en";
  LanguageStrings strings_;
  GlobalStyle style_;
  std::map<std::string, std::string> fontFamilies_;  // "<face>/<style>" -> family
  std::vector<std::string> fallbackFamilies_;
  bool textAntiAlias_ = true;
  int displayScale_ = 0;
  std::string platformTag_ = "JP";
  std::string imageLanguage_;
  std::map<std::string, Image> images_;
  std::vector<Window*> windows_;
};

}  // namespace vlm::kit
