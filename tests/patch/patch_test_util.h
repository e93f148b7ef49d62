#pragma once

// Small helpers for the patch tests: a temporary folder, file bytes, and a builder for
// hand-made patch bodies and containers (including broken ones).

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "patch/patch_format.h"

namespace vlm::test {

using Bytes = std::vector<uint8_t>;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("vlm_patch_" + std::to_string(rd()) + "_" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteBytes(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = uint8_t(rng());
  return out;
}

struct Triple {
  int64_t x, y, z;
};

// A patch body assembled field by field, so a test can break exactly one thing.
struct BodyBuilder {
  std::string magic = "BSDIFN40";
  std::vector<Triple> triples;
  Bytes diff;
  Bytes extra;
  int64_t new_size = -1;         // -1: the sum of x + y
  int64_t control_length = -1;  // -1: 24 per triple
  int64_t diff_length = -1;     // -1: the diff block's size

  Bytes Build() const {
    Bytes body(kPatchHeaderSize);
    std::copy(magic.begin(), magic.begin() + 8, body.begin());
    int64_t sum = 0;
    for (const Triple& t : triples) sum += t.x + t.y;
    EncodePatchNumber(control_length >= 0 ? control_length : int64_t(triples.size() * 24),
                      &body[8]);
    EncodePatchNumber(diff_length >= 0 ? diff_length : int64_t(diff.size()), &body[16]);
    EncodePatchNumber(new_size >= 0 ? new_size : sum, &body[24]);
    for (const Triple& t : triples) {
      uint8_t n[24];
      EncodePatchNumber(t.x, n);
      EncodePatchNumber(t.y, n + 8);
      EncodePatchNumber(t.z, n + 16);
      body.insert(body.end(), n, n + 24);
    }
    body.insert(body.end(), diff.begin(), diff.end());
    body.insert(body.end(), extra.begin(), extra.end());
    return body;
  }
};

// One-shot zlib as the publisher's tools would write it; `declared` overrides the size
// in the prefix.
inline Bytes Container(const Bytes& body, int64_t declared = -1, int level = 6) {
  uLongf len = compressBound(uLong(body.size()));
  Bytes out(8 + len);
  compress2(out.data() + 8, &len, body.data(), uLong(body.size()), level);
  out.resize(8 + len);
  const uint32_t size = uint32_t(declared >= 0 ? declared : int64_t(body.size()));
  for (int i = 0; i < 4; ++i) {
    out[i] = uint8_t(size >> (8 * i));
    out[4 + i] = uint8_t(uint32_t(len) >> (8 * i));
  }
  return out;
}

}  // namespace vlm::test
