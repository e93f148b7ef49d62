/*
 * Owns a width-by-height block of 32-bit pixels. The constructor clamps negative sizes to zero and
 * zero-fills the block, and Mirrored builds a left-right flipped copy row by row.
 */
#include "kit/image.h"

#include <algorithm>

namespace vlm::kit {

Image::Image(int width, int height)
    : width_(std::max(0, width)), height_(std::max(0, height)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0u) {}

void Image::Fill(uint32_t premultipliedArgb) { std::fill(pixels_.begin(), pixels_.end(), premultipliedArgb); }

Image Image::Mirrored() const {
  Image out(width_, height_);
  out.ratio_ = ratio_;
  for (int y = 0; y < height_; ++y) {
    const uint32_t* row = pixels_.data() + static_cast<size_t>(y) * width_;
    // Each row is copied reversed into the same row of the output, so pixel x lands at width-1-x.
    std::reverse_copy(row, row + width_, out.pixels_.data() + static_cast<size_t>(y) * width_);
  }
  return out;
}

}  // namespace vlm::kit
