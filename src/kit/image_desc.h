#pragma once

#include <QImage>
#include <QMargins>
#include <QRect>

#include <optional>
#include <string>

class QPainter;

namespace vlm::kit {

// An image attribute: a bare file name, or "file='a.png' corner='4,4,4,4' dest='0,0,17,16'
// source='...' fade='80'". `corner` keeps the borders unscaled (nine-grid), `dest` places
// the image inside the control, `fade` is its alpha (0..255).
struct ImageDesc {
  std::string file;
  QMargins corner;
  bool hasCorner = false;
  std::optional<QRect> dest;
  std::optional<QRect> source;
  int fade = 255;

  bool empty() const { return file.empty(); }
  static ImageDesc Parse(const std::string& value);
};

// Draws `image` as `desc` says into `bounds` (the control's rectangle).
void DrawImage(QPainter& painter, const QImage& image, const ImageDesc& desc, const QRect& bounds);

}  // namespace vlm::kit
