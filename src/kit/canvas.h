#pragma once

#include <string>

#include "kit/color.h"
#include "kit/geometry.h"
#include "kit/image.h"
#include "kit/text_engine.h"

namespace vlm::kit {

// What controls paint with: fills, strokes, images, text and clips, in window
// coordinates (logical pixels). The backend behind it changes, the controls do not.
class Canvas {
 public:
  virtual ~Canvas() = default;

  // Saves and restores the clip and the opacity.
  virtual void Save() = 0;
  virtual void Restore() = 0;
  virtual double opacity() const = 0;
  virtual void SetOpacity(double opacity) = 0;
  // Narrows the clip to its intersection with `rect`.
  virtual void ClipRect(const Rect& rect) = 0;

  virtual void FillRect(const Rect& rect, Color color) = 0;
  // Anti-aliased.
  virtual void FillRoundedRect(const RectF& rect, double radius, Color color) = 0;
  // A pen of `width` centred on the rectangle's outline; radius 0 draws square corners.
  virtual void StrokeRoundedRect(const RectF& rect, double radius, double width, Color color) = 0;
  // One pixel wide, end points included.
  virtual void DrawLine(Point from, Point to, Color color) = 0;
  // Scales `source` of `image` into `dest` (smoothly when the canvas is anti-aliased).
  virtual void DrawImage(const Image& image, const Rect& dest, const Rect& source) = 0;
  virtual void DrawText(const Rect& rect, int flags, const std::string& text, const Font& font, Color color) = 0;
};

// RAII for Save/Restore.
class CanvasSaver {
 public:
  explicit CanvasSaver(Canvas& canvas) : canvas_(canvas) { canvas_.Save(); }
  ~CanvasSaver() { canvas_.Restore(); }
  CanvasSaver(const CanvasSaver&) = delete;
  CanvasSaver& operator=(const CanvasSaver&) = delete;

 private:
  Canvas& canvas_;
};

}  // namespace vlm::kit
