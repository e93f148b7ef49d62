#pragma once

#include <vector>

#include "kit/canvas.h"
#include "kit/win32/surface.h"

namespace vlm::kit::win32 {

// The kit's canvas painted by our own code into premultiplied pixels (a window's DIB
// section or an Image), at `scale` device pixels per logical pixel. Shapes are
// anti-aliased from their distance to the outline, so rounded corners look the same at
// every scale; text comes from the DirectWrite engine.
class SurfaceCanvas : public Canvas {
 public:
  SurfaceCanvas(const Surface& surface, double scale, bool antialias);

  void Save() override;
  void Restore() override;
  double opacity() const override { return state_.opacity; }
  void SetOpacity(double opacity) override;
  void ClipRect(const Rect& rect) override;

  void FillRect(const Rect& rect, Color color) override;
  void FillRoundedRect(const RectF& rect, double radius, Color color) override;
  void StrokeRoundedRect(const RectF& rect, double radius, double width, Color color) override;
  void DrawLine(Point from, Point to, Color color) override;
  void DrawImage(const Image& image, const Rect& dest, const Rect& source) override;
  void DrawText(const Rect& rect, int flags, const std::string& text, const Font& font, Color color) override;

  // The clip in device pixels.
  Rect deviceClip() const { return state_.clip; }

 private:
  struct State {
    Rect clip;
    double opacity = 1.0;
  };
  Rect ToDevice(const Rect& r) const;
  // `color` (premultiplied, opacity applied) with 0..255 coverage over one pixel.
  void Blend(int x, int y, uint32_t color, uint32_t coverage);
  void RoundedShape(const RectF& rect, double radius, double strokeWidth, Color color);

  Surface surface_;
  double scale_;
  bool antialias_;
  State state_;
  std::vector<State> saved_;
};

}  // namespace vlm::kit::win32
