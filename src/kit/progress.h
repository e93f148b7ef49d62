#pragma once

#include "kit/label.h"

namespace vlm::kit {

// A bar filled in proportion to value within [min, max]: the background is the track,
// `progresscolor` or `progressimage` the fill.
class Progress : public Label {
 public:
  std::string GetType() const override { return "Progress"; }
  bool SetAttribute(const std::string& name, const std::string& value) override;

  double value() const { return value_; }
  void SetValue(double value);
  int minValue() const { return min_; }
  int maxValue() const { return max_; }
  void SetRange(int min, int max) { min_ = min; max_ = max; Invalidate(); }

 protected:
  void PaintStatusImage(Canvas& canvas) override;

  int min_ = 0;
  int max_ = 100;
  double value_ = 0;
  bool horizontal_ = true;
  std::string progressColor_;
  ImageDesc progressImage_;
};

}  // namespace vlm::kit
