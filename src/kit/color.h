/*
 * Packs a colour into one 32-bit value with alpha in the top byte, followed by red, green and
 * blue, matching the skin's #AARRGGBB notation.
 */
#pragma once

#include <cstdint>

namespace vlm::kit {

// A straight (not premultiplied) colour with alpha, as the skin writes it (#AARRGGBB).
struct Color {
  constexpr Color() = default;
  // Each component keeps only its low 8 bits, so 256 becomes 0 and -1 becomes 255.
  constexpr Color(int r, int g, int b, int a = 255)
      : argb_((uint32_t(a & 255) << 24) | (uint32_t(r & 255) << 16) | (uint32_t(g & 255) << 8) | uint32_t(b & 255)) {}
  static constexpr Color FromArgb(uint32_t argb) {
    Color c;
    c.argb_ = argb;
    return c;
  }
  constexpr uint32_t argb() const { return argb_; }
  constexpr int alpha() const { return int(argb_ >> 24); }
  constexpr int red() const { return int((argb_ >> 16) & 255); }
  constexpr int green() const { return int((argb_ >> 8) & 255); }
  constexpr int blue() const { return int(argb_ & 255); }
  friend constexpr bool operator==(Color a, Color b) { return a.argb_ == b.argb_; }

 private:
  // A default-constructed colour is opaque black.
  uint32_t argb_ = 0xff000000u;
};

}  // namespace vlm::kit
