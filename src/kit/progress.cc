/*
 * Draws a bar whose fill follows value's place between min and max. Horizontally it fills from the
 * leading edge, vertically from the bottom. The fill is either an image drawn over the whole rect
 * and clipped, or a plain colour.
 */
#include "kit/progress.h"

#include "kit/global_manager.h"

#include <algorithm>

namespace vlm::kit {

bool Progress::SetAttribute(const std::string& name, const std::string& value) {
  if (name == "min") min_ = ParseInt(value);
  else if (name == "max") max_ = ParseInt(value, 100);
  else if (name == "value") value_ = ParseInt(value);
  else if (name == "horizontal") horizontal_ = ParseBool(value);
  else if (name == "progresscolor") progressColor_ = value;
  else if (name == "progressimage") progressImage_ = ImageDesc::Parse(value);
  else return Label::SetAttribute(name, value);
  Invalidate();
  return true;
}

void Progress::SetValue(double value) {
  if (value_ == value) return;
  value_ = value;
  Invalidate();
  FireEvent(EventType::kValueChange);
}

void Progress::PaintStatusImage(Canvas& canvas) {
  if (max_ <= min_) return;
  // Example: min 0, max 200, value 50 and a width of 101 give f = 0.25 and a fill 25 wide (25.25 +
  // 0.5, truncated). Out-of-range values clamp, and an empty or inverted range draws nothing.
  double f = std::clamp((value_ - min_) / double(max_ - min_), 0.0, 1.0);
  Rect fill = rect_;
  if (horizontal_) {
    fill.setWidth(static_cast<int>(rect_.width() * f + 0.5));
    // Progress runs the way the language reads.
    if (GlobalManager::Instance().rightToLeft()) fill.moveRight(rect_.right());
  }
  else fill.setTop(rect_.bottom() + 1 - static_cast<int>(rect_.height() * f + 0.5));
  if (fill.isEmpty()) return;
  if (!progressImage_.empty()) {
    CanvasSaver saver(canvas);
    canvas.ClipRect(fill);
    DrawImageDesc(canvas, progressImage_, rect_);
  } else if (auto c = ResolveColor(progressColor_)) {
    canvas.FillRect(fill, *c);
  }
}

}  // namespace vlm::kit
