#pragma once

#include <dwrite_2.h>
#include <wrl/client.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/color.h"
#include "kit/text_engine.h"
#include "kit/win32/surface.h"

namespace vlm::kit::win32 {

using Microsoft::WRL::ComPtr;

class FontFileLoader;

// Text on DirectWrite: shaping, measuring, wrapping and drawing, with the launcher's font
// files as a collection of their own and a fallback chain (the font's other families, every
// registered file, then the system's fallback) so that every script finds glyphs. Glyphs
// are rasterised to coverage and blended into premultiplied pixels by us, which keeps the
// alpha a layered window needs.
class DWriteTextEngine : public TextEngine {
 public:
  static DWriteTextEngine& Instance();
  ~DWriteTextEngine() override;

  int LineHeight(const Font& font) override;
  double Advance(const Font& font, const std::string& text) override;
  Size Bounds(const Font& font, int width, int flags, const std::string& text) override;
  std::string ElideRight(const Font& font, const std::string& text, int width) override;
  size_t OffsetAt(const Font& font, const std::string& text, int x) override;
  bool AddFontFile(const std::string& path) override;

  // Draws `text` placed in `rect` (logical pixels) into `surface` at `scale`, inside
  // `deviceClip`. `color` is straight, its alpha already multiplied by any opacity.
  void Draw(const Surface& surface, const Rect& deviceClip, double scale, const Rect& rect, int flags,
            const std::string& text, const Font& font, Color color);

  // Glyphs of `text` for which no font in the chain had a glyph (drawn as boxes).
  int MissingGlyphs(const Font& font, const std::string& text);
  // The family names a line of `text` is drawn with, in order of first use.
  std::vector<std::string> FamiliesUsed(const Font& font, const std::string& text);

  bool usable() const { return factory_ != nullptr; }

 private:
  struct Style {
    ComPtr<IDWriteTextFormat> format;
    int lineHeight = 0;
    float baseline = 0;
  };
  DWriteTextEngine();
  const Style* StyleFor(const Font& font);
  ComPtr<IDWriteTextLayout> Layout(const Font& font, const std::wstring& text, float width, float height,
                                   int flags);
  // Cluster boundaries of one unwrapped line: UTF-16 ends and the advance up to each.
  bool Clusters(const Font& font, const std::wstring& text, std::vector<UINT32>* ends, std::vector<float>* advances);

  ComPtr<IDWriteFactory> factory_;
  ComPtr<IDWriteFactory2> factory2_;
  ComPtr<IDWriteFontCollection> systemFonts_;
  ComPtr<IDWriteFontCollection> ownFonts_;
  ComPtr<IDWriteFontFallback> systemFallback_;
  std::unique_ptr<FontFileLoader> loader_;
  std::vector<std::wstring> fontFiles_;
  std::vector<std::wstring> ownFamilies_;
  std::map<std::string, Style> styles_;
};

}  // namespace vlm::kit::win32
