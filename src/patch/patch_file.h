#pragma once

// Reading and writing the patch container: the 8-byte size prefix and one zlib stream.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vlm {

// An allocator that leaves new bytes uninitialised: a body is written whole by inflate,
// and zero-filling tens of megabytes first would only cost time.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using PatchBody = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

enum class PatchReadStatus {
  kOk,
  kOpenFailed,     // the file cannot be opened; the system error is reported
  kTruncated,      // a size or the compressed data does not arrive whole
  kCorrupt,        // not a zlib stream, or it decompresses to the wrong size
  kNoMemory,       // the declared body does not fit in memory
};

// Decompresses a container held in memory into `body` (exactly the declared body size).
// A stream that decompresses to more than the declared size is accepted and cut to it;
// one that yields less is rejected rather than padded with undefined bytes.
PatchReadStatus DecodePatchContainer(const uint8_t* data, size_t size,
                                     PatchBody& body);

// Reads and decompresses the patch file `patch_file` (UTF-8 path). `os_error` receives
// the system error when the file cannot be opened.
[[nodiscard]] PatchReadStatus ReadPatchFile(const std::string& patch_file,
                                            PatchBody& body, int* os_error = nullptr);

// Wraps a body into a container. The body is compressed in pieces on up to `threads`
// threads (0: one per core), each piece primed with the 32 KiB before it and ended with a
// sync flush, so the result is still one zlib stream that one-shot decompression reads.
// The body may be given as consecutive segments (header, blocks) to spare a copy.
std::vector<uint8_t> EncodePatchContainer(std::span<const std::span<const uint8_t>> segments,
                                          int level = 6, int threads = 0);
inline std::vector<uint8_t> EncodePatchContainer(const uint8_t* body, size_t size, int level = 6,
                                                 int threads = 0) {
  const std::span<const uint8_t> one(body, size);
  return EncodePatchContainer(std::span<const std::span<const uint8_t>>(&one, 1), level, threads);
}

// The largest body a container may declare: every size inside a body is a signed 32-bit value.
inline constexpr uint32_t kMaxPatchBodySize = 0x7FFFFFFF;

}  // namespace vlm
