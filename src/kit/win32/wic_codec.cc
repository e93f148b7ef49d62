// Images through the Windows Imaging Component: any format it decodes, to premultiplied
// pixels; PNG out for screenshots.

#include <objbase.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstring>
#include <fstream>

#include "base/utf.h"
#include "kit/image.h"
#include "kit/win32/surface.h"

namespace vlm::kit {
namespace {

using Microsoft::WRL::ComPtr;

// WIC is COM: each thread that decodes joins an apartment once (whichever the thread
// already has is fine).
IWICImagingFactory* Factory() {
  // The initializer runs once per thread. `|| true` keeps going both when CoInitializeEx succeeds
  // and when the thread already belongs to another apartment.
  thread_local bool joined = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) || true;
  thread_local ComPtr<IWICImagingFactory> factory;
  (void)joined;
  // If creation fails, the pointer stays null and the next call on this thread tries again.
  // Callers treat null as failure.
  if (!factory)
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
  return factory.Get();
}

}  // namespace

namespace codec {

Image Decode(const std::string& bytes) {
  IWICImagingFactory* wic = Factory();
  // InitializeFromMemory takes a DWORD length, hence the size cap. Empty input yields a null
  // Image, like every failure below.
  if (!wic || bytes.empty() || bytes.size() > 0x7fffffff) return Image();
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICBitmapSource> converted;
  // The stream reads the caller's bytes in place, which `bytes` outlives here. Only frame 0 is
  // decoded, converted to 32bpp premultiplied BGRA, the layout Image stores.
  if (FAILED(wic->CreateStream(&stream)) ||
      FAILED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                          static_cast<DWORD>(bytes.size()))) ||
      FAILED(wic->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) ||
      FAILED(decoder->GetFrame(0, &frame)) ||
      FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, frame.Get(), &converted)))
    return Image();
  UINT w = 0, h = 0;
  // A zero or larger-than-32768 side yields a null Image before any pixel buffer is allocated.
  if (FAILED(converted->GetSize(&w, &h)) || w == 0 || h == 0 || w > 32768 || h > 32768) return Image();
  Image image(static_cast<int>(w), static_cast<int>(h));
  // Rows are tightly packed: a 100-pixel-wide image has 400-byte rows and a buffer of 400·h bytes.
  if (FAILED(converted->CopyPixels(nullptr, w * 4, w * h * 4, reinterpret_cast<BYTE*>(image.pixels()))))
    return Image();
  return image;
}

bool EncodePng(const Image& image, std::string& out) {
  IWICImagingFactory* wic = Factory();
  if (!wic || image.isNull()) return false;
  // PNG keeps straight alpha.
  std::vector<uint32_t> straight(image.pixels(), image.pixels() + static_cast<size_t>(image.width()) * image.height());
  for (uint32_t& p : straight) {
    uint32_t a = p >> 24;
    // Fully transparent pixels become all zero, which also avoids dividing by zero below.
    if (a == 0) {
      p = 0;
    } else if (a < 255) {
      // Rounded un-premultiply: with a = 128 and v = 64, (16320 + 64) / 128 = 128. Channels larger
      // than alpha are capped at 255. Opaque pixels are left as they are.
      auto un = [a](uint32_t v) { return std::min<uint32_t>(255, (v * 255 + a / 2) / a); };
      p = (a << 24) | (un((p >> 16) & 255) << 16) | (un((p >> 8) & 255) << 8) | un(p & 255);
    }
  }
  ComPtr<IStream> stream;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  UINT stride = static_cast<UINT>(image.width()) * 4;
  // The HGLOBAL stream frees its memory when released, so the bytes are copied out before the
  // function returns.
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) ||
      FAILED(wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) ||
      FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(&frame, nullptr)) || FAILED(frame->Initialize(nullptr)) ||
      FAILED(frame->SetSize(static_cast<UINT>(image.width()), static_cast<UINT>(image.height()))) ||
      FAILED(frame->SetPixelFormat(&format)) || format != GUID_WICPixelFormat32bppBGRA ||
      FAILED(frame->WritePixels(static_cast<UINT>(image.height()), stride, stride * image.height(),
                                reinterpret_cast<BYTE*>(straight.data()))) ||
      FAILED(frame->Commit()) || FAILED(encoder->Commit()))
    return false;
  HGLOBAL memory = nullptr;
  if (FAILED(GetHGlobalFromStream(stream.Get(), &memory))) return false;
  STATSTG stat{};
  // Stat gives the number of bytes written, which bounds the copy rather than the size of the
  // memory block.
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
  const void* data = GlobalLock(memory);
  if (!data) return false;
  out.assign(static_cast<const char*>(data), static_cast<size_t>(stat.cbSize.QuadPart));
  GlobalUnlock(memory);
  return true;
}

bool SavePng(const Image& image, const std::string& path) {
  std::string bytes;
  if (!EncodePng(image, bytes)) return false;
  std::u16string wide = base::Utf8ToUtf16(path);
  // The UTF-8 path is widened so the file opens through the wide-character constructor and
  // non-ASCII paths work.
  std::ofstream file(reinterpret_cast<const wchar_t*>(wide.c_str()), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream failed, and that shows up in this result.
  return static_cast<bool>(file.flush());
}

}  // namespace codec
}  // namespace vlm::kit
