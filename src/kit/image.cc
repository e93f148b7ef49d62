#include "kit/image.h"

#include <algorithm>

namespace vlm::kit {

Image::Image(int width, int height)
    : width_(std::max(0, width)), height_(std::max(0, height)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0u) {}

void Image::Fill(uint32_t premultipliedArgb) { std::fill(pixels_.begin(), pixels_.end(), premultipliedArgb); }

}  // namespace vlm::kit
