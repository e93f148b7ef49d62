/*
 * Turns image attribute values into an ImageDesc and draws one into a control's rectangle. The
 * image is either stretched whole or cut as a nine-grid whose corner insets stay unscaled, and the
 * fade is applied as extra opacity.
 */
#include "kit/image_desc.h"

#include "kit/attribute_values.h"
#include "kit/xml_node.h"

namespace vlm::kit {

ImageDesc ImageDesc::Parse(const std::string& value) {
  ImageDesc d;
  // Without an '=' the whole value is the file name, so "bk.png" gives file "bk.png" with every
  // other field at its default.
  if (value.find('=') == std::string::npos) {
    d.file = value;
    return d;
  }
  for (const auto& [k, v] : ParseAttributeList(value)) {
    if (k == "file" || k == "res") d.file = v;
    else if (k == "corner") { d.corner = ParseMargins(v); d.hasCorner = true; }
    else if (k == "dest") d.dest = ParseRect(v);
    else if (k == "source") d.source = ParseRect(v);
    else if (k == "fade") d.fade = ParseInt(v, 255);
  }
  return d;
}

void DrawImage(Canvas& canvas, const Image& image, const ImageDesc& desc, const Rect& bounds) {
  // A fade of 0 or less draws nothing. Otherwise the fade scales the current opacity, so 128
  // roughly halves it.
  if (image.isNull() || desc.fade <= 0) return;
  Rect src = desc.source ? *desc.source : image.rect();
  src = src.intersected(image.rect());
  // dest is relative to the control: dest '0,0,17,16' with bounds starting at (100,50) draws a
  // 17x16 image at (100,50).
  Rect dst = desc.dest ? desc.dest->translated(bounds.topLeft()) : bounds;
  if (src.isEmpty() || dst.isEmpty()) return;
  double oldOpacity = canvas.opacity();
  canvas.SetOpacity(oldOpacity * desc.fade / 255.0);
  if (!desc.hasCorner || desc.corner.isNull()) {
    canvas.DrawImage(image, dst, src);
  } else {
    // Nine-grid: corners at their own size, edges stretched along one axis, centre both.
    const Insets& c = desc.corner;
    // The four cuts per axis are exclusive edges. A 30-pixel-wide source starting at 0 with
    // corners of 4 gives sx = {0,4,26,30}, so the columns are 4, 22 and 4 pixels wide.
    int sx[4] = {src.left(), src.left() + c.left(), src.right() + 1 - c.right(), src.right() + 1};
    int sy[4] = {src.top(), src.top() + c.top(), src.bottom() + 1 - c.bottom(), src.bottom() + 1};
    int dx[4] = {dst.left(), dst.left() + c.left(), dst.right() + 1 - c.right(), dst.right() + 1};
    int dy[4] = {dst.top(), dst.top() + c.top(), dst.bottom() + 1 - c.bottom(), dst.bottom() + 1};
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        Rect s = Rect::FromCorners(Point(sx[col], sy[row]), Point(sx[col + 1] - 1, sy[row + 1] - 1));
        Rect d = Rect::FromCorners(Point(dx[col], dy[row]), Point(dx[col + 1] - 1, dy[row + 1] - 1));
        // Cells with no width or height are skipped, for example when the destination is narrower
        // than both corners together.
        if (s.width() > 0 && s.height() > 0 && d.width() > 0 && d.height() > 0) canvas.DrawImage(image, d, s);
      }
    }
  }
  // The opacity is restored so that the fade does not carry over to later drawing on the same
  // canvas.
  canvas.SetOpacity(oldOpacity);
}

}  // namespace vlm::kit
