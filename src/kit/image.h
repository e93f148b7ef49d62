#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kit/geometry.h"

namespace vlm::kit {

// Decoded pixels: 32-bit premultiplied ARGB in native byte order, rows top to bottom
// without padding. Every backend draws from this form directly (a Qt image over the same
// memory, a Windows DIB section), so decoding happens once per file.
class Image {
 public:
  Image() = default;
  Image(int width, int height);

  bool isNull() const { return width_ <= 0 || height_ <= 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  Size size() const { return {width_, height_}; }
  Rect rect() const { return {0, 0, width_, height_}; }
  uint32_t* pixels() { return pixels_.data(); }
  const uint32_t* pixels() const { return pixels_.data(); }
  uint32_t pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  void Fill(uint32_t premultipliedArgb);
  // The picture turned round left to right (for pointing pictures in right-to-left layouts).
  Image Mirrored() const;
  // Device pixels per logical pixel of a picture the kit rendered (1.0 for files).
  double devicePixelRatio() const { return ratio_; }
  void SetDevicePixelRatio(double r) { ratio_ = r; }

 private:
  int width_ = 0;
  int height_ = 0;
  double ratio_ = 1.0;
  std::vector<uint32_t> pixels_;
};

// PNG (and what else the system decodes) to pixels and back; implemented by the backend.
namespace codec {
Image Decode(const std::string& bytes);
bool EncodePng(const Image& image, std::string& out);
bool SavePng(const Image& image, const std::string& path);
}  // namespace codec

}  // namespace vlm::kit
