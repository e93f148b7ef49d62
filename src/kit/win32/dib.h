#pragma once

#include <windows.h>

#include "kit/geometry.h"
#include "kit/win32/surface.h"

namespace vlm::kit::win32 {

// A top-down 32-bit DIB section: the back buffer a window paints into and hands to
// UpdateLayeredWindow, and the picture screenshots are taken from.
class Dib {
 public:
  Dib() = default;
  ~Dib();
  Dib(const Dib&) = delete;
  Dib& operator=(const Dib&) = delete;

  // Keeps the pixels when the size is unchanged; false when the system refuses.
  bool Resize(Size size);
  Surface surface() const { return surface_; }
  HBITMAP bitmap() const { return bitmap_; }
  Size size() const { return {surface_.width, surface_.height}; }
  void Clear();

 private:
  HBITMAP bitmap_ = nullptr;
  Surface surface_;
};

}  // namespace vlm::kit::win32
