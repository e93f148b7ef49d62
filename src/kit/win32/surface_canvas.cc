/*
 * Paints the kit's drawing calls in software, straight into a Surface's premultiplied pixels. Each
 * call converts logical coordinates to device pixels by the scale, intersects them with the
 * current clip (kept in device pixels), folds the state's opacity into the colour, and composites
 * pixel by pixel with Over. Save and Restore push and pop clip and opacity together as one State.
 * Rounded shapes are rasterised from a signed distance per pixel, and text goes to the DirectWrite
 * engine with the clip already applied.
 */
#include "kit/win32/surface_canvas.h"

#include <algorithm>
#include <cmath>

#include "kit/win32/dwrite_text_engine.h"

namespace vlm::kit::win32 {

// A scale that is not positive becomes 1. The clip starts as the whole surface, so every drawing
// stays inside the pixel buffer.
SurfaceCanvas::SurfaceCanvas(const Surface& surface, double scale, bool antialias)
    : surface_(surface), scale_(scale > 0 ? scale : 1.0), antialias_(antialias) {
  state_.clip = surface_.rect();
}

void SurfaceCanvas::Save() { saved_.push_back(state_); }

void SurfaceCanvas::Restore() {
  // A Restore with no matching Save is ignored.
  if (saved_.empty()) return;
  state_ = saved_.back();
  saved_.pop_back();
}

void SurfaceCanvas::SetOpacity(double opacity) { state_.opacity = std::clamp(opacity, 0.0, 1.0); }

// Edges are rounded, not sizes, so neighbouring rects still tile. At 1.5, x=1,w=1 maps to 2..3 and
// x=2,w=1 maps to 3..5.
Rect SurfaceCanvas::ToDevice(const Rect& r) const {
  if (scale_ == 1.0) return r;
  int l = static_cast<int>(std::lround(r.x() * scale_));
  int t = static_cast<int>(std::lround(r.y() * scale_));
  int rr = static_cast<int>(std::lround((r.x() + r.width()) * scale_));
  int bb = static_cast<int>(std::lround((r.y() + r.height()) * scale_));
  return {l, t, rr - l, bb - t};
}

// The clip can only shrink; only Restore widens it again.
void SurfaceCanvas::ClipRect(const Rect& rect) { state_.clip = state_.clip.intersected(ToDevice(rect)); }

void SurfaceCanvas::Blend(int x, int y, uint32_t color, uint32_t coverage) {
  uint32_t& dst = surface_.Row(y)[x];
  // The caller must pass a pixel inside the surface, and every caller clips first. Full coverage
  // skips the scaling.
  dst = Over(coverage >= 255 ? color : ScalePixel(color, Factor(coverage)), dst);
}

void SurfaceCanvas::FillRect(const Rect& rect, Color color) {
  Rect r = ToDevice(rect).intersected(state_.clip);
  if (r.isEmpty()) return;
  // Opacity 0.5 gives lround(127.5)=128, and Factor turns that into 129/256.
  uint32_t px = ScalePixel(Premultiply(color), Factor(static_cast<uint32_t>(std::lround(state_.opacity * 255))));
  if (px == 0) return;
  // right() and bottom() are inclusive, which is why the fill length is width() and the loops use
  // <=.
  for (int y = r.top(); y <= r.bottom(); ++y) {
    uint32_t* row = surface_.Row(y);
    // An opaque result overwrites the row instead of blending.
    if (px >> 24 == 255) {
      std::fill(row + r.left(), row + r.left() + r.width(), px);
    } else {
      for (int x = r.left(); x <= r.right(); ++x) row[x] = Over(px, row[x]);
    }
  }
}

// Signed distance from (px, py) to the outline of a box centred on (cx, cy) with half
// sizes hw, hh and corner radius r: negative inside.
static double RoundedBoxDistance(double px, double py, double cx, double cy, double hw, double hh, double r) {
  // q is how far the point lies beyond the box shrunk by r on every side. Negative components mean
  // inside along that axis.
  double qx = std::abs(px - cx) - hw + r;
  double qy = std::abs(py - cy) - hh + r;
  double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  // For hw=hh=10, r=0 and a point 3 units right of the edge: qx=3, qy<0, so the distance is
  // 3+0-0=3.
  return outside + std::min(std::max(qx, qy), 0.0) - r;
}

void SurfaceCanvas::RoundedShape(const RectF& rect, double radius, double strokeWidth, Color color) {
  if (rect.w <= 0 || rect.h <= 0) return;
  uint32_t px = ScalePixel(Premultiply(color), Factor(static_cast<uint32_t>(std::lround(state_.opacity * 255))));
  if (px == 0) return;
  double x = rect.x * scale_, y = rect.y * scale_, w = rect.w * scale_, h = rect.h * scale_;
  // The radius is capped at half the shorter side, so a huge radius draws a pill or a circle.
  double r = std::clamp(radius * scale_, 0.0, std::min(w, h) / 2);
  double half = strokeWidth * scale_ / 2;
  double cx = x + w / 2, cy = y + h / 2;
  // The scanned box grows by half the stroke plus one pixel, to take in the anti-aliased fringe.
  double grow = strokeWidth > 0 ? half + 1 : 1;
  Rect box(static_cast<int>(std::floor(x - grow)), static_cast<int>(std::floor(y - grow)),
           static_cast<int>(std::ceil(w + 2 * grow)) + 1, static_cast<int>(std::ceil(h + 2 * grow)) + 1);
  box = box.intersected(state_.clip);
  for (int yy = box.top(); yy <= box.bottom(); ++yy) {
    for (int xx = box.left(); xx <= box.right(); ++xx) {
      double d = RoundedBoxDistance(xx + 0.5, yy + 0.5, cx, cy, w / 2, h / 2, r);
      // For a stroke, the shape becomes a band of width 2*half centred on the outline.
      if (strokeWidth > 0) d = std::abs(d) - half;
      // Coverage approximates area: a pixel centre on the edge (d=0) gets 0.5, and one half a
      // pixel inside gets 1.
      double coverage = antialias_ ? std::clamp(0.5 - d, 0.0, 1.0) : (d <= 0 ? 1.0 : 0.0);
      if (coverage > 0) Blend(xx, yy, px, static_cast<uint32_t>(std::lround(coverage * 255)));
    }
  }
}

void SurfaceCanvas::FillRoundedRect(const RectF& rect, double radius, Color color) {
  RoundedShape(rect, radius, 0, color);
}

void SurfaceCanvas::StrokeRoundedRect(const RectF& rect, double radius, double width, Color color) {
  // A stroke is never thinner than one device pixel.
  RoundedShape(rect, radius, std::max(width, 1.0 / scale_), color);
}

void SurfaceCanvas::DrawLine(Point from, Point to, Color color) {
  uint32_t px = ScalePixel(Premultiply(color), Factor(static_cast<uint32_t>(std::lround(state_.opacity * 255))));
  if (px == 0) return;
  // Each logical pixel of the line becomes a square of device pixels.
  int dot = std::max(1, static_cast<int>(std::lround(scale_)));
  int x0 = from.x(), y0 = from.y(), x1 = to.x(), y1 = to.y();
  // Bresenham's line is stepped in logical coordinates, covering both endpoints.
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  while (true) {
    Rect d = Rect(static_cast<int>(std::lround(x0 * scale_)), static_cast<int>(std::lround(y0 * scale_)), dot, dot)
                 .intersected(state_.clip);
    // The isEmpty test skips squares that are clipped away entirely.
    for (int y = d.top(); y <= d.bottom() && !d.isEmpty(); ++y)
      for (int x = d.left(); x <= d.right(); ++x) Blend(x, y, px, 255);
    if (x0 == x1 && y0 == y1) break;
    int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
}

void SurfaceCanvas::DrawImage(const Image& image, const Rect& dest, const Rect& source) {
  if (image.isNull()) return;
  Rect src = source.intersected(image.rect());
  Rect dev = ToDevice(dest);
  if (src.isEmpty() || dev.isEmpty()) return;
  Rect area = dev.intersected(state_.clip);
  if (area.isEmpty()) return;
  uint32_t alpha = Factor(static_cast<uint32_t>(std::lround(state_.opacity * 255)));
  if (alpha == 0) return;
  // fx and fy are source pixels per device pixel.
  const double fx = static_cast<double>(src.width()) / dev.width();
  const double fy = static_cast<double>(src.height()) / dev.height();
  // Equal sizes copy pixels one to one. Without anti-aliasing, scaling uses nearest neighbour;
  // with it, bilinear.
  const bool exact = src.width() == dev.width() && src.height() == dev.height();
  const bool smooth = antialias_ && !exact;
  // Samples are clamped to the source rect, so pixels just outside it never bleed in.
  auto at = [&](int x, int y) {
    x = std::clamp(x, src.left(), src.right());
    y = std::clamp(y, src.top(), src.bottom());
    return image.pixel(x, y);
  };
  for (int y = area.top(); y <= area.bottom(); ++y) {
    uint32_t* row = surface_.Row(y);
    // The device pixel's centre is mapped into the source, minus 0.5, so wy weights row y0 against
    // y0+1 on the 0..256 scale.
    double sy = src.y() + (y - dev.y() + 0.5) * fy - 0.5;
    int y0 = static_cast<int>(std::floor(sy));
    uint32_t wy = static_cast<uint32_t>(std::lround((sy - y0) * 256));
    for (int x = area.left(); x <= area.right(); ++x) {
      uint32_t p;
      if (exact) {
        p = image.pixel(src.x() + x - dev.x(), src.y() + y - dev.y());
      } else if (!smooth) {
        p = at(src.x() + static_cast<int>((x - dev.x()) * fx), src.y() + static_cast<int>((y - dev.y()) * fy));
      } else {
        double sx = src.x() + (x - dev.x() + 0.5) * fx - 0.5;
        int x0 = static_cast<int>(std::floor(sx));
        uint32_t wx = static_cast<uint32_t>(std::lround((sx - x0) * 256));
        uint32_t top = ScalePixel(at(x0, y0), 256 - wx) + ScalePixel(at(x0 + 1, y0), wx);
        uint32_t bottom = ScalePixel(at(x0, y0 + 1), 256 - wx) + ScalePixel(at(x0 + 1, y0 + 1), wx);
        p = ScalePixel(top, 256 - wy) + ScalePixel(bottom, wy);
      }
      // Opacity is applied after sampling, to the whole pixel.
      if (alpha < 256) p = ScalePixel(p, alpha);
      row[x] = Over(p, row[x]);
    }
  }
}

void SurfaceCanvas::DrawText(const Rect& rect, int flags, const std::string& text, const Font& font, Color color) {
  if (text.empty()) return;
  Rect clip = state_.clip.intersected(ToDevice(rect));
  if (clip.isEmpty()) return;
  // Opacity goes into the colour's alpha because the text engine doesn't see the canvas state.
  Color c(color.red(), color.green(), color.blue(), static_cast<int>(std::lround(color.alpha() * state_.opacity)));
  DWriteTextEngine::Instance().Draw(surface_, clip, scale_, rect, flags, text, font, c);
}

}  // namespace vlm::kit::win32
