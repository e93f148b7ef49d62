#pragma once

#include <cstdint>
#include <string>

namespace vlm::testkit {

// Deterministic incompressible bytes: the same seed gives the same content.
std::string RandomBytes(size_t size, uint64_t seed);
// Writes `size` deterministic random bytes made from `seed` to `path`, creating its
// folders; false on failure.
bool WriteRandomFile(const std::string& path, size_t size, uint64_t seed);
// MD5 as 32 lower-case hex digits; empty when the file cannot be read.
std::string Md5Hex(const std::string& data);
std::string Md5HexOfFile(const std::string& path);

}  // namespace vlm::testkit
