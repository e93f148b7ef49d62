#pragma once

#include <string>
#include <vector>

#include "kit/geometry.h"

namespace vlm::kit {

// A font as the kit asks for it: families in order of preference (the engine falls back
// to others for characters none of them has), a pixel size and a style.
struct Font {
  std::vector<std::string> families;
  int pixelSize = 12;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool antialias = true;
};

// Placement of text inside its rectangle; several combine with |.
enum TextFlags : int {
  kAlignLeft = 0x1,
  kAlignRight = 0x2,
  kAlignHCenter = 0x4,
  kAlignTop = 0x20,
  kAlignBottom = 0x40,
  kAlignVCenter = 0x80,
  kAlignCenter = kAlignHCenter | kAlignVCenter,
  kAlignHorizontalMask = kAlignLeft | kAlignRight | kAlignHCenter,
  kAlignVerticalMask = kAlignTop | kAlignBottom | kAlignVCenter,
  kTextWordWrap = 0x1000,
  // The paragraph reads right to left: start alignment is at the right and the engine
  // orders the runs; a text whose first strong letter reads left to right is kept left
  // to right as a whole (a folder path keeps its leading slash in front).
  kTextRightToLeft = 0x20000000,
};

// Shapes, measures, elides and hit-tests UTF-8 text. One engine per process, made by the
// backend (which defines Get); drawing goes through the canvas, which uses the same
// engine, so what is measured is what is drawn.
class TextEngine {
 public:
  virtual ~TextEngine() = default;
  static TextEngine& Get();

  // The height of one line.
  virtual int LineHeight(const Font& font) = 0;
  // The advance of one line of text (no wrapping), in pixels.
  virtual double Advance(const Font& font, const std::string& text) = 0;
  // The size `text` needs when wrapped at `width` (with kTextWordWrap) or laid out as is.
  virtual Size Bounds(const Font& font, int width, int flags, const std::string& text) = 0;
  // `text` shortened with an ellipsis at its end to fit `width`.
  virtual std::string ElideRight(const Font& font, const std::string& text, int width) = 0;
  // The byte offset of the character boundary nearest to `x` (from the start of the line).
  virtual size_t OffsetAt(const Font& font, const std::string& text, int x) = 0;
  // Registers a font file with the engine (the launcher's own fonts); false when unusable.
  virtual bool AddFontFile(const std::string& path) = 0;
};

}  // namespace vlm::kit
