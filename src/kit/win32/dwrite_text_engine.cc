/*
 * Text engine on DirectWrite. Kit UTF-8 is converted to UTF-16 together with a map back to byte
 * offsets. StyleFor builds and caches one text format per font, with a base family, a uniform line
 * height and a ChainFallback. Layout makes a fresh layout for each call, with direction and
 * alignment taken from the flags; the metric methods measure it and Draw rasterises it through
 * SurfaceRenderer into a 32-bit surface. Launcher fonts passed to AddFontFile form one custom
 * collection that is rebuilt on each addition and clears the style cache. Counting mode uses the
 * same drawing path to report missing glyphs and the families actually used.
 */
#include "kit/win32/dwrite_text_engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace vlm::kit::win32 {
namespace {

// UTF-16 for DirectWrite, with the UTF-8 offset of every UTF-16 unit so positions found
// there map back to the kit's byte offsets.
struct WideText {
  std::wstring text;
  std::vector<size_t> byteAt;  // text.size() + 1 entries
};

// Decodes by hand. A bad lead byte, a missing or wrong continuation byte, a value above 0x10FFFF
// or a surrogate becomes U+FFFD and consumes one byte, so the loop always advances. Example: "é"
// (C3 A9) gives one unit 0xE9 with byteAt {0, 2}.
WideText Widen(const std::string& s) {
  WideText w;
  w.text.reserve(s.size());
  w.byteAt.reserve(s.size() + 1);
  size_t i = 0;
  while (i < s.size()) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    uint32_t c = b(i);
    // The lead byte fixes the length: 0xxxxxxx is one byte, 110xxxxx two, 1110xxxx three and
    // 11110xxx four. Anything else, such as a stray continuation byte, gets 0 and is treated as
    // invalid.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = n > 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) ok = (b(i + k) & 0xC0) == 0x80;
    if (ok && n > 1) {
      // Keeps only the lead byte's payload bits; for n = 2 the mask is 0xFF >> 3 = 0x1F.
      c &= 0xFF >> (n + 1);
      for (size_t k = 1; k < n; ++k) c = (c << 6) | (b(i + k) & 0x3F);
      if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) ok = false;
    }
    if (!ok) {
      c = 0xFFFD;
      n = 1;
    }
    // Code points above the BMP become a surrogate pair, and both units map to the character's
    // first byte. Example: U+1F600 gives 0xD83D and 0xDE00.
    if (c >= 0x10000) {
      w.text.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
      w.byteAt.push_back(i);
      w.text.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      w.byteAt.push_back(i);
    } else {
      w.text.push_back(static_cast<wchar_t>(c));
      w.byteAt.push_back(i);
    }
    i += n;
  }
  // The end entry lets a UTF-16 offset equal to text.size() map to s.size().
  w.byteAt.push_back(s.size());
  return w;
}

// Encodes UTF-16 back to UTF-8 and joins each well-formed surrogate pair into one four-byte
// sequence. A lone surrogate is written as a three-byte sequence of its own value.
std::string Narrow(const wchar_t* p, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = p[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (p[++i] - 0xDC00);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Reads one code point at p within n units and sets *units to 1 or 2. A high surrogate with no low
// surrogate after it comes back as itself, one unit long.
uint32_t CodePointAt(const wchar_t* p, uint32_t n, uint32_t* units) {
  uint32_t c = p[0];
  *units = 1;
  if (c >= 0xD800 && c <= 0xDBFF && n > 1 && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
    *units = 2;
    c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
  }
  return c;
}

// The direction of the text's first letter: Hebrew, Arabic and their presentation forms
// read right to left; digits, spaces and punctuation have none (nullopt); any other letter
// reads left to right.
std::optional<bool> FirstLetterRightToLeft(const std::wstring& text) {
  // Stops at the first unit outside the neutral set: the rest then decides the result. The neutral
  // set is ASCII below 'A', the ASCII symbols between and after the letters, Latin-1 up to 0xBF,
  // general punctuation, CJK punctuation and the fullwidth forms up to 0xFF20. So "/home" returns
  // false at 'h', and "123" returns nullopt.
  for (wchar_t ch : text) {
    uint32_t c = ch;
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) return true;
    bool neutral = c < 0x41 || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0xBF) ||
                   (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF20);
    if (!neutral) return false;
  }
  return std::nullopt;
}

// Prefers the en-us name and uses the first localized name when that locale is absent; returns an
// empty string on any failure. The buffer leaves room for the terminator, which is then trimmed.
std::wstring FamilyName(IDWriteFontFamily* family) {
  ComPtr<IDWriteLocalizedStrings> names;
  if (FAILED(family->GetFamilyNames(&names))) return {};
  UINT32 index = 0;
  BOOL exists = FALSE;
  if (FAILED(names->FindLocaleName(L"en-us", &index, &exists)) || !exists) index = 0;
  UINT32 length = 0;
  if (FAILED(names->GetStringLength(index, &length))) return {};
  std::wstring name(length + 1, L'\0');
  if (FAILED(names->GetString(index, name.data(), length + 1))) return {};
  name.resize(length);
  return name;
}

// Returns null, not an error, when the collection is null, the name is empty or the family is
// absent, so callers test the result.
ComPtr<IDWriteFontFamily> FindFamily(IDWriteFontCollection* collection, const std::wstring& name) {
  if (!collection || name.empty()) return nullptr;
  UINT32 index = 0;
  BOOL exists = FALSE;
  ComPtr<IDWriteFontFamily> family;
  if (SUCCEEDED(collection->FindFamilyName(name.c_str(), &index, &exists)) && exists)
    collection->GetFontFamily(index, &family);
  return family;
}

// Reference counting for objects DirectWrite holds on to.
class RefCounted {
 protected:
  virtual ~RefCounted() = default;
  ULONG Add() { return ++refs_; }
  // refs_ starts at 1, so a new object already holds its creator's reference. That reference must
  // be handed over (with Attach, or by returning the pointer), not added to. The object deletes
  // itself when the count reaches zero.
  ULONG Drop() {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

class FileEnumerator : public IDWriteFontFileEnumerator, RefCounted {
 public:
  FileEnumerator(IDWriteFactory* factory, std::vector<std::wstring> files) : factory_(factory), files_(std::move(files)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IDWriteFontFileEnumerator)) {
      *out = static_cast<IDWriteFontFileEnumerator*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return Add(); }
  ULONG STDMETHODCALLTYPE Release() override { return Drop(); }
  // next_ is one past the current file. After the first MoveNext it is 1 and names files_[0]; with
  // two files, the third call reports no current file.
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* hasCurrent) override {
    *hasCurrent = ++next_ <= files_.size();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentFontFile(IDWriteFontFile** file) override {
    if (next_ == 0 || next_ > files_.size()) return E_FAIL;
    return factory_->CreateFontFileReference(files_[next_ - 1].c_str(), nullptr, file);
  }

 private:
  IDWriteFactory* factory_;
  std::vector<std::wstring> files_;
  size_t next_ = 0;
};

// What the character falls back to, in order: the base family, the font's other
// families, every launcher font, the system's fallback, then any system family that has
// the character (Wine's fallback table names fonts a bare prefix lacks).
class ChainFallback : public IDWriteFontFallback, RefCounted {
 public:
  ChainFallback(std::vector<ComPtr<IDWriteFontFamily>> candidates, ComPtr<IDWriteFontFallback> system,
                ComPtr<IDWriteFontCollection> systemFonts)
      : candidates_(std::move(candidates)), system_(std::move(system)), systemFonts_(std::move(systemFonts)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IDWriteFontFallback)) {
      *out = static_cast<IDWriteFontFallback*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return Add(); }
  ULONG STDMETHODCALLTYPE Release() override { return Drop(); }

  // Maps only the stretch that starts at position. A font is chosen for the first code point, and
  // mappedLength reports how many units it carries; DirectWrite calls again for the rest. Whenever
  // text is available, mappedLength is at least one code point long, so the caller always moves
  // forward.
  HRESULT STDMETHODCALLTYPE MapCharacters(IDWriteTextAnalysisSource* source, UINT32 position, UINT32 length,
                                          IDWriteFontCollection* baseCollection, const WCHAR* baseFamily,
                                          DWRITE_FONT_WEIGHT weight, DWRITE_FONT_STYLE style,
                                          DWRITE_FONT_STRETCH stretch, UINT32* mappedLength, IDWriteFont** mappedFont,
                                          FLOAT* scale) override {
    *mappedLength = 0;
    *mappedFont = nullptr;
    *scale = 1.0f;
    if (length == 0) return S_OK;
    const WCHAR* text = nullptr;
    UINT32 available = 0;
    // When the source cannot supply the text, the whole range is returned with no font, so layout
    // moves past it.
    if (FAILED(source->GetTextAtPosition(position, &text, &available)) || !text || available == 0) {
      *mappedLength = length;
      return S_OK;
    }
    UINT32 n = std::min(length, available);
    UINT32 units = 0;
    uint32_t first = CodePointAt(text, n, &units);

    ComPtr<IDWriteFont> base;
    // The base font is resolved in the base collection with the requested weight, stretch and
    // style. It stays null when the family is absent, so has(base, …) is false and the chain is
    // tried.
    if (baseCollection && baseFamily && *baseFamily) {
      if (auto family = FindFamily(baseCollection, baseFamily)) family->GetFirstMatchingFont(weight, stretch, style, &base);
    }
    auto has = [](IDWriteFont* font, uint32_t c) {
      BOOL exists = FALSE;
      return font && SUCCEEDED(font->HasCharacter(c, &exists)) && exists;
    };
    // How far `font` carries the text: while it has the characters and, for a fallback
    // font, while the base font does not.
    auto run = [&](IDWriteFont* font, bool isBase) {
      UINT32 at = 0;
      while (at < n) {
        UINT32 u = 0;
        uint32_t c = CodePointAt(text + at, n - at, &u);
        if (!has(font, c) || (!isBase && at > 0 && has(base.Get(), c))) break;
        at += u;
      }
      // Examples: if the base has 'a' and 'b' but not 'ש', "abש" gives a base run of 2. A Hebrew
      // fallback font on "שab" stops at 'a' because the base has it, giving 1. The result is never
      // shorter than the first code point.
      return std::max(at, units);
    };
    auto take = [&](ComPtr<IDWriteFont> font, bool isBase) {
      *mappedLength = run(font.Get(), isBase);
      *mappedFont = font.Detach();
      return S_OK;
    };

    // Order of attempts: base, then candidates_ (the other named families followed by all launcher
    // families), then the system fallback, then the full system scan.
    if (has(base.Get(), first)) return take(base, true);
    for (const auto& family : candidates_) {
      ComPtr<IDWriteFont> font;
      if (SUCCEEDED(family->GetFirstMatchingFont(weight, stretch, style, &font)) && has(font.Get(), first))
        return take(font, false);
    }
    if (system_) {
      UINT32 len = 0;
      ComPtr<IDWriteFont> font;
      float s = 1.0f;
      // The system fallback's answer is used only if its font really has the first character,
      // since its table may name absent fonts. Its length and scale are kept as returned.
      if (SUCCEEDED(system_->MapCharacters(source, position, n, baseCollection, baseFamily, weight, style, stretch,
                                           &len, &font, &s)) &&
          font && len > 0 && has(font.Get(), first)) {
        *mappedLength = len;
        *mappedFont = font.Detach();
        *scale = s;
        return S_OK;
      }
    }
    if (auto family = ScanSystem(first)) {
      ComPtr<IDWriteFont> font;
      if (SUCCEEDED(family->GetFirstMatchingFont(weight, stretch, style, &font)) && has(font.Get(), first))
        return take(font, false);
    }
    *mappedLength = units;  // no font has it: drawn as the base font's missing glyph
    return S_OK;
  }

 private:
  // Searches every system family's normal-weight face for c and caches the index, with -1 meaning
  // none found. Each code point therefore costs at most one full scan per fallback object.
  // StyleFor makes a new fallback object per style, so the cache is dropped whenever styles_ is
  // cleared.
  ComPtr<IDWriteFontFamily> ScanSystem(uint32_t c) {
    if (!systemFonts_) return nullptr;
    auto it = scanned_.find(c);
    if (it == scanned_.end()) {
      int found = -1;
      UINT32 count = systemFonts_->GetFontFamilyCount();
      for (UINT32 i = 0; i < count && found < 0; ++i) {
        ComPtr<IDWriteFontFamily> family;
        ComPtr<IDWriteFont> font;
        BOOL exists = FALSE;
        if (SUCCEEDED(systemFonts_->GetFontFamily(i, &family)) &&
            SUCCEEDED(family->GetFirstMatchingFont(DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                                   DWRITE_FONT_STYLE_NORMAL, &font)) &&
            SUCCEEDED(font->HasCharacter(c, &exists)) && exists)
          found = static_cast<int>(i);
      }
      it = scanned_.emplace(c, found).first;
    }
    ComPtr<IDWriteFontFamily> family;
    if (it->second >= 0) systemFonts_->GetFontFamily(static_cast<UINT32>(it->second), &family);
    return family;
  }

  std::vector<ComPtr<IDWriteFontFamily>> candidates_;
  ComPtr<IDWriteFontFallback> system_;
  ComPtr<IDWriteFontCollection> systemFonts_;
  std::unordered_map<uint32_t, int> scanned_;
};

// Rasterises glyph runs to coverage and blends them into the surface; in counting mode it
// only records what would be drawn.
class SurfaceRenderer : public IDWriteTextRenderer {
 public:
  // Holds raw pointers and lives on the stack of one Draw, MissingGlyphs or FamiliesUsed call, so
  // the factory and collections outlive it.
  SurfaceRenderer(IDWriteFactory* factory, IDWriteFontCollection* own, IDWriteFontCollection* system)
      : factory_(factory), own_(own), system_(system) {}

  // The clip is in device pixels and must lie inside the surface; Draw intersects it with
  // surface.rect() before passing it.
  void SetTarget(const Surface& surface, const Rect& clip, double scale, uint32_t color, bool antialias) {
    surface_ = surface;
    clip_ = clip;
    scale_ = scale;
    color_ = color;
    antialias_ = antialias;
    counting_ = false;
  }
  void SetCounting() { counting_ = true; }
  int missing() const { return missing_; }
  const std::vector<std::string>& families() const { return families_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // Answers for IDWritePixelSnapping too, which IDWriteTextRenderer derives from. No reference
    // is taken, since the count is fixed.
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IDWritePixelSnapping) || riid == __uuidof(IDWriteTextRenderer)) {
      *out = static_cast<IDWriteTextRenderer*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the stack of the call that draws.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE IsPixelSnappingDisabled(void*, BOOL* disabled) override {
    *disabled = FALSE;
    return S_OK;
  }
  // An identity transform, together with one pixel per DIP below, keeps layout in kit units.
  // Scaling to device pixels is done by hand in DrawGlyphRun and Line, so DirectWrite must not
  // scale again.
  HRESULT STDMETHODCALLTYPE GetCurrentTransform(void*, DWRITE_MATRIX* m) override {
    *m = DWRITE_MATRIX{1, 0, 0, 1, 0, 0};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPixelsPerDip(void*, FLOAT* ppd) override {
    *ppd = 1.0f;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DrawGlyphRun(void*, FLOAT x, FLOAT y, DWRITE_MEASURING_MODE measuring,
                                         const DWRITE_GLYPH_RUN* run, const DWRITE_GLYPH_RUN_DESCRIPTION*,
                                         IUnknown*) override {
    if (counting_) {
      Count(run);
      return S_OK;
    }
    // The run at device size: glyphs, advances and offsets times the scale.
    DWRITE_GLYPH_RUN scaled = *run;
    std::vector<FLOAT> advances;
    std::vector<DWRITE_GLYPH_OFFSET> offsets;
    // At scale 1 the run is used as given. Otherwise the em size, advances and offsets are copied
    // and multiplied, and the origin is scaled too: a 12 px font at scale 1.5 is rasterised at 18
    // px with its origin at x·1.5, y·1.5.
    if (scale_ != 1.0) {
      float s = static_cast<float>(scale_);
      scaled.fontEmSize *= s;
      if (run->glyphAdvances) {
        advances.assign(run->glyphAdvances, run->glyphAdvances + run->glyphCount);
        for (auto& a : advances) a *= s;
        scaled.glyphAdvances = advances.data();
      }
      if (run->glyphOffsets) {
        offsets.assign(run->glyphOffsets, run->glyphOffsets + run->glyphCount);
        for (auto& o : offsets) {
          o.advanceOffset *= s;
          o.ascenderOffset *= s;
        }
        scaled.glyphOffsets = offsets.data();
      }
    }
    ComPtr<IDWriteGlyphRunAnalysis> analysis;
    DWRITE_RENDERING_MODE mode = antialias_ ? DWRITE_RENDERING_MODE_NATURAL : DWRITE_RENDERING_MODE_ALIASED;
    // A failure at any rasterising step draws nothing for this run but still returns S_OK, so the
    // rest of the layout keeps drawing.
    if (FAILED(factory_->CreateGlyphRunAnalysis(&scaled, 1.0f, nullptr, mode, measuring,
                                                static_cast<FLOAT>(x * scale_), static_cast<FLOAT>(y * scale_),
                                                &analysis)))
      return S_OK;
    // Antialiased text uses the ClearType 3x1 texture, three bytes per pixel, later averaged to
    // one coverage value. Aliased text uses one byte per pixel.
    DWRITE_TEXTURE_TYPE type = antialias_ ? DWRITE_TEXTURE_CLEARTYPE_3x1 : DWRITE_TEXTURE_ALIASED_1x1;
    RECT bounds{};
    if (FAILED(analysis->GetAlphaTextureBounds(type, &bounds)) || bounds.right <= bounds.left ||
        bounds.bottom <= bounds.top)
      return S_OK;
    int w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
    int bpp = type == DWRITE_TEXTURE_CLEARTYPE_3x1 ? 3 : 1;
    std::vector<BYTE> coverage(static_cast<size_t>(w) * h * bpp);
    if (FAILED(analysis->CreateAlphaTexture(type, &bounds, coverage.data(), static_cast<UINT32>(coverage.size()))))
      return S_OK;
    // Only the part of the glyph box inside the clip is blended; the loops include right() and
    // bottom().
    Rect area = Rect(bounds.left, bounds.top, w, h).intersected(clip_);
    for (int yy = area.top(); yy <= area.bottom() && !area.isEmpty(); ++yy) {
      const BYTE* row = coverage.data() + static_cast<size_t>(yy - bounds.top) * w * bpp;
      uint32_t* dst = surface_.Row(yy);
      for (int xx = area.left(); xx <= area.right(); ++xx) {
        const BYTE* c = row + static_cast<size_t>(xx - bounds.left) * bpp;
        // (c0 + c1 + c2 + 1) / 3 rounds the mean: subpixels 255, 255, 254 give 255. The
        // premultiplied colour is scaled by a factor from that coverage and laid over the pixel.
        // Zero coverage leaves the pixel as it is.
        uint32_t cov = bpp == 3 ? (c[0] + c[1] + c[2] + 1) / 3 : c[0];
        if (cov) dst[xx] = Over(ScalePixel(color_, Factor(cov)), dst[xx]);
      }
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DrawUnderline(void*, FLOAT x, FLOAT y, const DWRITE_UNDERLINE* u, IUnknown*) override {
    // In a right-to-left run the line is placed to end at x, so it starts width to the left.
    if (!counting_) Line(u->readingDirection == DWRITE_READING_DIRECTION_RIGHT_TO_LEFT ? x - u->width : x,
                         y + u->offset, u->width, u->thickness);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawStrikethrough(void*, FLOAT x, FLOAT y, const DWRITE_STRIKETHROUGH* s,
                                              IUnknown*) override {
    if (!counting_) Line(x, y + s->offset, s->width, s->thickness);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawInlineObject(void*, FLOAT, FLOAT, IDWriteInlineObject*, BOOL, BOOL,
                                             IUnknown*) override {
    return S_OK;
  }

 private:
  void Line(float x, float y, float width, float thickness) {
    int l = static_cast<int>(std::lround(x * scale_));
    int t = static_cast<int>(std::lround(y * scale_));
    int w = static_cast<int>(std::lround(width * scale_));
    int h = std::max(1, static_cast<int>(std::lround(thickness * scale_)));
    Rect r = Rect(l, t, w, h).intersected(clip_);
    for (int yy = r.top(); yy <= r.bottom() && !r.isEmpty(); ++yy)
      for (int xx = r.left(); xx <= r.right(); ++xx) surface_.Row(yy)[xx] = Over(color_, surface_.Row(yy)[xx]);
  }

  // Glyph index 0 is the font's missing glyph, so each one counts as a character no font had. The
  // face is looked up in the launcher collection, then the system's, to name its family. Families
  // are recorded once each, in first-use order.
  void Count(const DWRITE_GLYPH_RUN* run) {
    for (UINT32 i = 0; i < run->glyphCount; ++i)
      if (run->glyphIndices[i] == 0) ++missing_;
    ComPtr<IDWriteFont> font;
    for (IDWriteFontCollection* c : {own_, system_})
      if (c && SUCCEEDED(c->GetFontFromFontFace(run->fontFace, &font)) && font) break;
    ComPtr<IDWriteFontFamily> family;
    if (!font || FAILED(font->GetFontFamily(&family))) return;
    std::wstring name = FamilyName(family.Get());
    std::string utf8 = Narrow(name.data(), name.size());
    if (std::find(families_.begin(), families_.end(), utf8) == families_.end()) families_.push_back(utf8);
  }

  IDWriteFactory* factory_;
  IDWriteFontCollection* own_;
  IDWriteFontCollection* system_;
  Surface surface_;
  Rect clip_;
  double scale_ = 1.0;
  uint32_t color_ = 0;
  bool antialias_ = true;
  bool counting_ = false;
  int missing_ = 0;
  std::vector<std::string> families_;
};

// Counts faces across all families. AddFontFile compares the counts before and after to tell
// whether the new file added anything.
UINT32 FontCount(IDWriteFontCollection* collection) {
  UINT32 total = 0;
  for (UINT32 i = 0; i < collection->GetFontFamilyCount(); ++i) {
    ComPtr<IDWriteFontFamily> family;
    if (SUCCEEDED(collection->GetFontFamily(i, &family))) total += family->GetFontCount();
  }
  return total;
}

}  // namespace

// The launcher's font files as one collection; the key is the file list's generation.
class FontFileLoader : public IDWriteFontCollectionLoader {
 public:
  // Holds the engine's file list by pointer. Each enumerator copies the list as it stands when
  // DirectWrite asks for a collection.
  explicit FontFileLoader(const std::vector<std::wstring>* files) : files_(files) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IDWriteFontCollectionLoader)) {
      *out = static_cast<IDWriteFontCollectionLoader*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Owned by the engine, which outlives the factory's use of it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // The key is not read: every enumerator lists the engine's current files. It is returned holding
  // its one initial reference, which the caller takes over.
  HRESULT STDMETHODCALLTYPE CreateEnumeratorFromKey(IDWriteFactory* factory, const void*, UINT32,
                                                    IDWriteFontFileEnumerator** out) override {
    *out = new FileEnumerator(factory, *files_);
    return S_OK;
  }

 private:
  const std::vector<std::wstring>* files_;
};

DWriteTextEngine& DWriteTextEngine::Instance() {
  static DWriteTextEngine engine;
  return engine;
}

// If the factory cannot be made, factory_ stays null: AddFontFile returns false, StyleFor returns
// null, and the measuring methods return zero sizes. IDWriteFactory2 is optional; without it there
// is no system fallback, and ChainFallback skips that step.
DWriteTextEngine::DWriteTextEngine() {
  if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                 reinterpret_cast<IUnknown**>(factory_.GetAddressOf()))))
    return;
  factory_.As(&factory2_);
  factory_->GetSystemFontCollection(&systemFonts_, FALSE);
  if (factory2_) factory2_->GetSystemFontFallback(&systemFallback_);
  loader_ = std::make_unique<FontFileLoader>(&fontFiles_);
  factory_->RegisterFontCollectionLoader(loader_.get());
}

// The loader must be unregistered while the factory still exists, since the factory holds a
// pointer to it.
DWriteTextEngine::~DWriteTextEngine() {
  if (factory_ && loader_) factory_->UnregisterFontCollectionLoader(loader_.get());
}

// A path already in the list returns true without reloading. Otherwise the file is appended and a
// collection is built over the whole list. If that collection has no more faces than before, the
// file added nothing usable and is removed again.
bool DWriteTextEngine::AddFontFile(const std::string& path) {
  if (!factory_) return false;
  std::wstring wide = Widen(path).text;
  if (std::find(fontFiles_.begin(), fontFiles_.end(), wide) != fontFiles_.end()) return true;
  UINT32 before = ownFonts_ ? FontCount(ownFonts_.Get()) : 0;
  fontFiles_.push_back(wide);
  // A process-wide counter used as the collection key, so each rebuild passes a key of its own.
  static UINT32 generation = 0;
  ++generation;
  ComPtr<IDWriteFontCollection> collection;
  if (FAILED(factory_->CreateCustomFontCollection(loader_.get(), &generation, sizeof generation, &collection)) ||
      FontCount(collection.Get()) <= before) {
    fontFiles_.pop_back();
    return false;
  }
  // GDI sees the same files (a native edit field draws with them).
  AddFontResourceExW(wide.c_str(), FR_PRIVATE, nullptr);
  ownFonts_ = collection;
  // The launcher family names are read again, and cached styles are dropped because their formats
  // and fallback chains refer to the previous collection.
  ownFamilies_.clear();
  for (UINT32 i = 0; i < ownFonts_->GetFontFamilyCount(); ++i) {
    ComPtr<IDWriteFontFamily> family;
    if (SUCCEEDED(ownFonts_->GetFontFamily(i, &family))) ownFamilies_.push_back(FamilyName(family.Get()));
  }
  styles_.clear();
  return true;
}

// The cache key joins the families with newlines, then the size and b/i: {"Noto Sans"} at 14 px
// bold gives "Noto Sans\n14b". Underline and antialias are not in the key, because Layout and the
// renderer apply them per call. The returned pointer points into styles_, which AddFontFile
// clears.
const DWriteTextEngine::Style* DWriteTextEngine::StyleFor(const Font& font) {
  if (!factory_) return nullptr;
  std::string key;
  for (const auto& f : font.families) key += f + '\n';
  key += std::to_string(font.pixelSize) + (font.bold ? "b" : "") + (font.italic ? "i" : "");
  auto it = styles_.find(key);
  if (it != styles_.end()) return &it->second;

  DWRITE_FONT_WEIGHT weight = font.bold ? DWRITE_FONT_WEIGHT_BOLD : DWRITE_FONT_WEIGHT_NORMAL;
  DWRITE_FONT_STYLE slant = font.italic ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL;
  // The first family that exists (ours before the system's) is the base; the others
  // that exist come first in the fallback chain.
  std::wstring baseName;
  IDWriteFontCollection* baseCollection = nullptr;
  ComPtr<IDWriteFontFamily> baseFamily;
  std::vector<ComPtr<IDWriteFontFamily>> chain;
  // Each named family is looked up in the launcher collection first, then the system's. The first
  // one found becomes the base and later ones join the chain; after them come all launcher
  // families.
  for (const auto& name : font.families) {
    std::wstring wide = Widen(name).text;
    for (IDWriteFontCollection* c : {ownFonts_.Get(), systemFonts_.Get()}) {
      auto family = FindFamily(c, wide);
      if (!family) continue;
      if (!baseFamily) {
        baseFamily = family;
        baseName = wide;
        baseCollection = c;
      } else {
        chain.push_back(family);
      }
      break;
    }
  }
  for (const auto& name : ownFamilies_)
    if (auto family = FindFamily(ownFonts_.Get(), name)) chain.push_back(family);
  if (!baseFamily) {
    // None of the named families: the first of ours (or the system's first) stands in.
    if (!chain.empty()) {
      baseFamily = chain.front();
      baseCollection = ownFonts_.Get();
    } else if (systemFonts_ && systemFonts_->GetFontFamilyCount() > 0) {
      systemFonts_->GetFontFamily(0, &baseFamily);
      baseCollection = systemFonts_.Get();
    }
    if (baseFamily) baseName = FamilyName(baseFamily.Get());
  }

  // Sizes below 1 are raised to 1 px. Tahoma is named only when no family at all could be found.
  float size = static_cast<float>(std::max(1, font.pixelSize));
  Style style;
  if (FAILED(factory_->CreateTextFormat(baseName.empty() ? L"Tahoma" : baseName.c_str(), baseCollection, weight,
                                        slant, DWRITE_FONT_STRETCH_NORMAL, size, L"", &style.format)))
    return nullptr;
  // One line height for every line, from the base font, as the layouts expect.
  DWRITE_FONT_METRICS metrics{};
  ComPtr<IDWriteFont> baseFont;
  if (baseFamily && SUCCEEDED(baseFamily->GetFirstMatchingFont(weight, DWRITE_FONT_STRETCH_NORMAL, slant, &baseFont))) {
    baseFont->GetMetrics(&metrics);
  }
  // Example: ascent 1900, descent 500 and 2048 units per em at 14 px give round(12.99) = 13 and
  // round(3.42) = 3, so lines are 16 px with the baseline at 13. Without metrics the height is
  // ceil(1.2 × size) and the baseline is the size.
  if (metrics.designUnitsPerEm) {
    float em = metrics.designUnitsPerEm;
    int ascent = static_cast<int>(std::lround(metrics.ascent * size / em));
    int descent = static_cast<int>(std::lround(metrics.descent * size / em));
    style.lineHeight = ascent + descent;
    style.baseline = static_cast<float>(ascent);
  } else {
    style.lineHeight = static_cast<int>(std::ceil(size * 1.2f));
    style.baseline = size;
  }
  style.format->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, static_cast<float>(style.lineHeight), style.baseline);

  ComPtr<IDWriteTextFormat1> format1;
  // The custom fallback needs IDWriteTextFormat1; without it the format keeps its default
  // fallback.
  if (SUCCEEDED(style.format.As(&format1))) {
    ComPtr<IDWriteFontFallback> fallback;
    // Attach takes the single reference that new created; SetFontFallback keeps its own.
    fallback.Attach(new ChainFallback(std::move(chain), systemFallback_, systemFonts_));
    format1->SetFontFallback(fallback.Get());
  }
  return &styles_.emplace(key, std::move(style)).first->second;
}

ComPtr<IDWriteTextLayout> DWriteTextEngine::Layout(const Font& font, const std::wstring& text, float width,
                                                   float height, int flags) {
  const Style* style = StyleFor(font);
  if (!style) return nullptr;
  ComPtr<IDWriteTextLayout> layout;
  if (FAILED(factory_->CreateTextLayout(text.data(), static_cast<UINT32>(text.size()), style->format.Get(),
                                        std::max(width, 0.0f), std::max(height, 0.0f), &layout)))
    return nullptr;
  // The text's first letter sets its reading direction. A right-to-left paragraph also
  // turns the alignment round (left is where it starts), and a text without letters reads
  // right to left there; a text that starts left to right (a folder path) stays so as a
  // whole, at the start side.
  const bool rtlUi = flags & kTextRightToLeft;
  // Example: "/home" reads left to right even in a right-to-left UI, while "123" or "..." takes
  // the UI's direction.
  const bool rtl = FirstLetterRightToLeft(text).value_or(rtlUi);
  layout->SetReadingDirection(rtl ? DWRITE_READING_DIRECTION_RIGHT_TO_LEFT : DWRITE_READING_DIRECTION_LEFT_TO_RIGHT);
  layout->SetWordWrapping((flags & kTextWordWrap) ? DWRITE_WORD_WRAPPING_WRAP : DWRITE_WORD_WRAPPING_NO_WRAP);
  bool alignRight = (flags & kAlignRight) != 0;
  // Under a right-to-left UI, left and right alignment swap unless the text is centred, so
  // kAlignLeft then means the right side.
  if (rtlUi && !(flags & kAlignHCenter)) alignRight = !alignRight;
  // DirectWrite's leading side is the paragraph's start.
  DWRITE_TEXT_ALIGNMENT left = rtl ? DWRITE_TEXT_ALIGNMENT_TRAILING : DWRITE_TEXT_ALIGNMENT_LEADING;
  DWRITE_TEXT_ALIGNMENT right = rtl ? DWRITE_TEXT_ALIGNMENT_LEADING : DWRITE_TEXT_ALIGNMENT_TRAILING;
  // Example: Hebrew text with kAlignLeft in a left-to-right UI gives TRAILING, which in a
  // right-to-left paragraph is the left edge.
  layout->SetTextAlignment((flags & kAlignHCenter) ? DWRITE_TEXT_ALIGNMENT_CENTER : alignRight ? right : left);
  layout->SetParagraphAlignment((flags & kAlignVCenter)  ? DWRITE_PARAGRAPH_ALIGNMENT_CENTER
                                : (flags & kAlignBottom) ? DWRITE_PARAGRAPH_ALIGNMENT_FAR
                                                         : DWRITE_PARAGRAPH_ALIGNMENT_NEAR);
  DWRITE_TEXT_RANGE all{0, static_cast<UINT32>(text.size())};
  if (font.underline) layout->SetUnderline(TRUE, all);
  return layout;
}

// Without a style, the pixel size (at least 1) serves as the line height.
int DWriteTextEngine::LineHeight(const Font& font) {
  const Style* style = StyleFor(font);
  return style ? style->lineHeight : std::max(1, font.pixelSize);
}

// Measures one unwrapped line in a 1e6 box and includes trailing spaces, so "a " is wider than
// "a".
double DWriteTextEngine::Advance(const Font& font, const std::string& text) {
  if (text.empty()) return 0;
  auto layout = Layout(font, Widen(text).text, 1e6f, 1e6f, 0);
  DWRITE_TEXT_METRICS m{};
  if (!layout || FAILED(layout->GetMetrics(&m))) return 0;
  return m.widthIncludingTrailingWhitespace;
}

// Only kTextWordWrap reaches Layout, so alignment cannot shift the measured box. Sizes are rounded
// up after subtracting 0.01, so 20.004 becomes 20 rather than 21.
Size DWriteTextEngine::Bounds(const Font& font, int width, int flags, const std::string& text) {
  if (text.empty()) return {0, 0};
  bool wrap = flags & kTextWordWrap;
  auto layout = Layout(font, Widen(text).text, wrap ? static_cast<float>(std::max(1, width)) : 1e6f, 1e6f,
                       wrap ? kTextWordWrap : 0);
  DWRITE_TEXT_METRICS m{};
  if (!layout || FAILED(layout->GetMetrics(&m))) return {0, 0};
  return {static_cast<int>(std::ceil(m.width - 0.01f)), static_cast<int>(std::ceil(m.height - 0.01f))};
}

// ends holds the UTF-16 end of each cluster, and advances the running width up to it, both
// starting with 0. For "ab" with 7 px glyphs: ends {0,1,2} and advances {0,7,14}.
bool DWriteTextEngine::Clusters(const Font& font, const std::wstring& text, std::vector<UINT32>* ends,
                                std::vector<float>* advances) {
  auto layout = Layout(font, text, 1e6f, 1e6f, 0);
  if (!layout) return false;
  UINT32 count = 0;
  layout->GetClusterMetrics(nullptr, 0, &count);
  std::vector<DWRITE_CLUSTER_METRICS> clusters(count);
  if (count && FAILED(layout->GetClusterMetrics(clusters.data(), count, &count))) return false;
  UINT32 at = 0;
  float x = 0;
  ends->assign(1, 0);
  advances->assign(1, 0.0f);
  for (const auto& c : clusters) {
    at += c.length;
    x += c.width;
    ends->push_back(at);
    advances->push_back(x);
  }
  return true;
}

// Returns the text unchanged when it fits, an empty string when not even the ellipsis fits, and
// the bare ellipsis when clusters cannot be measured. Otherwise it returns a prefix ending on a
// cluster boundary, plus the ellipsis.
std::string DWriteTextEngine::ElideRight(const Font& font, const std::string& text, int width) {
  if (text.empty() || Advance(font, text) <= width) return text;
  static const std::string kEllipsis = "\xE2\x80\xA6";
  double ellipsis = Advance(font, kEllipsis);
  if (ellipsis > width) return {};
  WideText wide = Widen(text);
  std::vector<UINT32> ends;
  std::vector<float> advances;
  if (!Clusters(font, wide.text, &ends, &advances)) return kEllipsis;
  // k starts at the last cluster and drops until the prefix's width from the full text's layout
  // plus the ellipsis fits.
  size_t k = ends.size() - 1;
  while (k > 0 && advances[k] + ellipsis > width) --k;
  // Shaping may join differently once cut: step back until the result really fits.
  while (true) {
    // byteAt turns the cluster's UTF-16 end into a byte offset, so the cut never splits a
    // character. When k reaches 0, only the ellipsis is returned.
    std::string candidate = text.substr(0, wide.byteAt[ends[k]]) + kEllipsis;
    if (k == 0 || Advance(font, candidate) <= width) return candidate;
    --k;
  }
}

// Picks the last cluster boundary whose running advance is within x, with 0.01 slack. With
// advances {0,7,14}, x = 10 gives boundary 1 and so byte offset 1 for "ab"; any x left of the text
// gives 0.
size_t DWriteTextEngine::OffsetAt(const Font& font, const std::string& text, int x) {
  if (text.empty()) return 0;
  WideText wide = Widen(text);
  std::vector<UINT32> ends;
  std::vector<float> advances;
  if (!Clusters(font, wide.text, &ends, &advances)) return 0;
  size_t best = 0;
  for (size_t k = 0; k < ends.size(); ++k)
    if (advances[k] <= x + 0.01f) best = k;
  return wide.byteAt[ends[best]];
}

// rect is in kit units and the text is laid out at its size. The renderer scales glyphs and origin
// by scale into device pixels and clips them to deviceClip within the surface. The colour is
// premultiplied once for all glyphs.
void DWriteTextEngine::Draw(const Surface& surface, const Rect& deviceClip, double scale, const Rect& rect, int flags,
                            const std::string& text, const Font& font, Color color) {
  if (text.empty() || color.alpha() == 0) return;
  auto layout = Layout(font, Widen(text).text, static_cast<float>(rect.width()), static_cast<float>(rect.height()),
                       flags);
  if (!layout) return;
  SurfaceRenderer renderer(factory_.Get(), ownFonts_.Get(), systemFonts_.Get());
  renderer.SetTarget(surface, deviceClip.intersected(surface.rect()), scale, Premultiply(color), font.antialias);
  layout->Draw(nullptr, &renderer, static_cast<float>(rect.x()), static_cast<float>(rect.y()));
}

// Draws the unwrapped layout in counting mode and returns the number of glyph-0 glyphs, or -1 when
// no layout could be made.
int DWriteTextEngine::MissingGlyphs(const Font& font, const std::string& text) {
  auto layout = Layout(font, Widen(text).text, 1e6f, 1e6f, 0);
  if (!layout) return -1;
  SurfaceRenderer renderer(factory_.Get(), ownFonts_.Get(), systemFonts_.Get());
  renderer.SetCounting();
  layout->Draw(nullptr, &renderer, 0, 0);
  return renderer.missing();
}

// Same counting pass as MissingGlyphs; returns the families in first-use order, or an empty list
// when no layout could be made.
std::vector<std::string> DWriteTextEngine::FamiliesUsed(const Font& font, const std::string& text) {
  auto layout = Layout(font, Widen(text).text, 1e6f, 1e6f, 0);
  if (!layout) return {};
  SurfaceRenderer renderer(factory_.Get(), ownFonts_.Get(), systemFonts_.Get());
  renderer.SetCounting();
  layout->Draw(nullptr, &renderer, 0, 0);
  return renderer.families();
}

}  // namespace vlm::kit::win32

namespace vlm::kit {
// On Windows the kit's engine is the function-local static instance, created on first use.
TextEngine& TextEngine::Get() { return win32::DWriteTextEngine::Instance(); }
}  // namespace vlm::kit
