#pragma once

#include <optional>
#include <string>

#include "kit/canvas.h"
#include "kit/geometry.h"

namespace vlm::kit {

// An image attribute: a bare file name, or "file='a.png' corner='4,4,4,4' dest='0,0,17,16'
// source='...' fade='80'". `corner` keeps the borders unscaled (nine-grid), `dest` places
// the image inside the control, `fade` is its alpha (0..255).
struct ImageDesc {
  std::string file;
  Insets corner;
  bool hasCorner = false;
  std::optional<Rect> dest;
  std::optional<Rect> source;
  int fade = 255;

  bool empty() const { return file.empty(); }
  static ImageDesc Parse(const std::string& value);
};

// Draws `image` as `desc` says into `bounds` (the control's rectangle).
void DrawImage(Canvas& canvas, const Image& image, const ImageDesc& desc, const Rect& bounds);

}  // namespace vlm::kit
