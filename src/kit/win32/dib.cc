/*
 * Owns the GDI DIB section behind a window's back buffer and exposes its pixels as a Surface whose
 * stride equals its width. It also makes canvases that paint directly into an Image's own pixel
 * memory.
 */
#include "kit/win32/dib.h"

#include <cstring>
#include <memory>

#include "kit/native_window.h"
#include "kit/win32/surface_canvas.h"

namespace vlm::kit::win32 {

Dib::~Dib() {
  if (bitmap_) DeleteObject(bitmap_);
}

// An unchanged size returns at once and keeps the pixels. Any other size frees the old bitmap
// first, so a failure leaves an empty Dib with a null surface rather than a stale one. A new
// bitmap always starts zeroed.
bool Dib::Resize(Size size) {
  if (bitmap_ && size == this->size()) return true;
  if (bitmap_) DeleteObject(bitmap_);
  bitmap_ = nullptr;
  surface_ = Surface();
  if (size.isEmpty()) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = size.width();
  info.bmiHeader.biHeight = -size.height();  // rows top to bottom, as the kit's images
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap_ || !bits) return false;
  surface_ = Surface{static_cast<uint32_t*>(bits), size.width(), size.height(), size.width()};
  Clear();
  return true;
}

void Dib::Clear() {
  if (surface_.bits)
    std::memset(surface_.bits, 0, static_cast<size_t>(surface_.stride) * surface_.height * sizeof(uint32_t));
}

}  // namespace vlm::kit::win32

namespace vlm::kit::backend {

std::unique_ptr<Canvas> CreateImageCanvas(Image& target, bool antialias) {
  win32::Surface surface{target.pixels(), target.width(), target.height(), target.width()};
  return std::make_unique<win32::SurfaceCanvas>(surface, target.devicePixelRatio(), antialias);
}

}  // namespace vlm::kit::backend
