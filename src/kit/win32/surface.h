#pragma once

#include <cstdint>

#include "kit/color.h"
#include "kit/geometry.h"

namespace vlm::kit::win32 {

// Premultiplied 32-bit pixels (0xAARRGGBB in memory order B, G, R, A: what a top-down
// DIB section and the kit's Image both hold), rows `stride` pixels apart.
struct Surface {
  uint32_t* bits = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  uint32_t* Row(int y) const { return bits + static_cast<intptr_t>(y) * stride; }
  Rect rect() const { return {0, 0, width, height}; }
};

// Every channel times k/256, k in 0..256.
inline uint32_t ScalePixel(uint32_t px, uint32_t k) {
  uint32_t rb = ((px & 0x00FF00FFu) * k >> 8) & 0x00FF00FFu;
  uint32_t ag = (((px >> 8) & 0x00FF00FFu) * k) & 0xFF00FF00u;
  return rb | ag;
}

// Source over destination, both premultiplied.
inline uint32_t Over(uint32_t src, uint32_t dst) {
  uint32_t a = src >> 24;
  if (a == 255) return src;
  if (src == 0) return dst;
  return src + ScalePixel(dst, 256 - a - (a >> 7));
}

inline uint32_t Premultiply(Color c) {
  uint32_t a = static_cast<uint32_t>(c.alpha());
  auto mul = [a](int v) { return (static_cast<uint32_t>(v) * a + 127) / 255; };
  return (a << 24) | (mul(c.red()) << 16) | (mul(c.green()) << 8) | mul(c.blue());
}

// 0..255 coverage (or opacity) to the 0..256 factor of ScalePixel.
inline uint32_t Factor(uint32_t coverage255) { return coverage255 + (coverage255 >> 7); }

}  // namespace vlm::kit::win32
