#pragma once

// The binary patch container and body layout shared by the appliers and the diff writer.
//
// Container: u32 LE body size, u32 LE compressed size, then the body as one zlib stream.
// Body: "BSDIFN40", control length, diff length, new size (8-byte numbers), then the
// control triples, the diff block and the extra block, all stored raw.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vlm {

inline constexpr size_t kPatchChunkSize = 52428800;  // 50 MiB work pieces
inline constexpr size_t kPatchHeaderSize = 32;
inline constexpr size_t kPatchContainerPrefix = 8;
inline constexpr size_t kPatchNumberSize = 8;
inline constexpr char kPatchMagic[] = "BSDIFN40";

// Numbers are bsdiff's sign-and-magnitude form, but only bytes 0-3 carry the magnitude
// and the value is taken as a signed 32-bit integer (bit 7 of byte 7 negates it), so
// every size and offset in a patch is below 2 GiB.
inline int32_t DecodePatchNumber(const uint8_t* p) {
  uint32_t magnitude = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                       uint32_t(p[3]) << 24;
  // Wrap-around arithmetic on unsigned values: a hostile magnitude never overflows.
  if (p[7] & 0x80) magnitude = 0u - magnitude;
  return static_cast<int32_t>(magnitude);
}

inline void EncodePatchNumber(int64_t value, uint8_t* p) {
  uint64_t magnitude = value < 0 ? 0ull - static_cast<uint64_t>(value) : uint64_t(value);
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(magnitude >> (8 * i));
  if (value < 0) p[7] |= 0x80;
}

inline uint32_t DecodeLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void EncodeLe32(uint32_t value, uint8_t* p) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

struct PatchHeader {
  int32_t control_length = 0;
  int32_t diff_length = 0;
  int32_t new_size = 0;
};

// The header of a body: false when it is shorter than 32 bytes, has the wrong magic or a
// negative length. `header` is filled whenever the body is long enough.
inline bool ParsePatchHeader(const uint8_t* body, size_t length, PatchHeader& header) {
  if (length < kPatchHeaderSize) return false;
  header.control_length = DecodePatchNumber(body + 8);
  header.diff_length = DecodePatchNumber(body + 16);
  header.new_size = DecodePatchNumber(body + 24);
  return std::memcmp(body, kPatchMagic, 8) == 0 && header.control_length >= 0 &&
         header.diff_length >= 0 && header.new_size >= 0;
}

}  // namespace vlm
