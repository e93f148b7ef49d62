/*
 * Makes reproducible test payloads and their MD5 digests. RandomBytes expands a seed with
 * splitmix64 steps, eight bytes at a time. WriteRandomFile writes in 8 MiB chunks, each seeded by
 * seed plus the chunk index, so memory stays bounded. As a result, a file larger than one chunk
 * differs from a single RandomBytes call with the same seed. Md5Hex and Md5HexOfFile feed an
 * OpenSSL MD5 context and render the digest as lower-case hex.
 */
#include "testkit/test_data.h"

#include <openssl/evp.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace vlm::testkit {
namespace {

// Two digits per byte, high nibble first: 0xA7 becomes "a7".
std::string Hex(const unsigned char* bytes, unsigned int size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

struct Md5 {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
  Md5() { EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr); }
  void Update(const void* data, size_t size) { EVP_DigestUpdate(ctx.get(), data, size); }
  std::string Finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &size);
    return Hex(digest, size);
  }
};

}  // namespace

std::string RandomBytes(size_t size, uint64_t seed) {
  std::string out(size, '\0');
  // splitmix64: fast, and every seed gives a different stream.
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  size_t i = 0;
  while (i < size) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The last step copies only the bytes still needed. Size 10 takes 8, then the first 2 bytes of
    // z's in-memory form, so the content follows host byte order.
    size_t n = std::min<size_t>(8, size - i);
    std::memcpy(&out[i], &z, n);
    i += n;
  }
  return out;
}

bool WriteRandomFile(const std::string& path, size_t size, uint64_t seed) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // 8 << 20 is 8388608 bytes. A 20 MiB file is written as chunks of 8, 8 and 4 MiB, seeded seed,
  // seed+1 and seed+2.
  const size_t kChunk = 8 << 20;
  for (size_t done = 0; done < size; done += kChunk) {
    std::string chunk = RandomBytes(std::min(kChunk, size - done), seed + done / kChunk);
    out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  return static_cast<bool>(out);
}

std::string Md5Hex(const std::string& data) {
  Md5 md5;
  md5.Update(data.data(), data.size());
  return md5.Finish();
}

// An unopenable file gives an empty string. An empty file gives the digest of no bytes.
std::string Md5HexOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  Md5 md5;
  std::vector<char> buffer(1 << 20);
  // The last read is short and sets failbit, but gcount still reports the bytes read, so they are
  // hashed before the loop ends.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    md5.Update(buffer.data(), static_cast<size_t>(in.gcount()));
  }
  return md5.Finish();
}

}  // namespace vlm::testkit
