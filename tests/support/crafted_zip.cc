/*
 * Builds zip archives byte by byte in memory. Each entry gets a local header with its true sizes,
 * followed by its stored or raw-deflated data. Its central directory entry is collected in a
 * second buffer and may state a different uncompressed size, which moves into a zip64 extra field
 * once the claim reaches 0xFFFFFFFF. After the last entry, the directory is appended and closed by
 * an end record that gives the directory's size and offset.
 */
#include "crafted_zip.h"

#include <zlib.h>

#include <stdexcept>

namespace vlm::testing {
namespace {

// Zip fields are little-endian, so the low byte goes first. Put32 and Put64 are built from two
// calls of the next smaller writer.
void Put16(std::string& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void Put64(std::string& out, uint64_t v) {
  Put32(out, uint32_t(v));
  Put32(out, uint32_t(v >> 32));
}

std::string RawDeflate(const std::string& in) {
  z_stream s{};
  // Window bits of -15 make zlib emit raw deflate data with no zlib header or checksum trailer,
  // which is the form zip method 8 stores.
  if (deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
  // deflateBound sizes the buffer so a single Z_FINISH call can end the stream.
  std::string out(deflateBound(&s, uLong(in.size())), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  s.avail_in = uInt(in.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = uInt(out.size());
  if (deflate(&s, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

}  // namespace

std::string CraftZip(const std::vector<CraftedEntry>& entries) {
  std::string zip, directory;
  const std::string* last_deflated = nullptr;
  std::string deflated;
  for (const CraftedEntry& e : entries) {
    // Consecutive deflated entries with equal content reuse the last compressed bytes instead of
    // compressing again. last_deflated points into the caller's vector, which lives for the whole
    // loop.
    if (e.deflate && !(last_deflated && *last_deflated == e.content)) {  // bombs repeat entries
      deflated = RawDeflate(e.content);
      last_deflated = &e.content;
    }
    const std::string& stored = e.deflate ? deflated : e.content;
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), uInt(e.content.size())));
    const uint32_t method = e.deflate ? 8 : 0;
    const uint32_t offset = uint32_t(zip.size());
    // Local header: always the true sizes.
    Put32(zip, 0x04034b50);
    Put16(zip, 20);
    Put16(zip, 0);
    Put16(zip, method);
    Put32(zip, 0x00210000);  // 1980-01-01 00:00
    Put32(zip, crc);
    Put32(zip, uint32_t(stored.size()));
    Put32(zip, uint32_t(e.content.size()));
    Put16(zip, uint32_t(e.name.size()));
    Put16(zip, 0);
    zip += e.name;
    zip += stored;

    // A claim of exactly 0xFFFFFFFF also goes to zip64, because that value in the 32-bit field
    // means the real size is in the extra field.
    const uint64_t claim = e.claimed_size.value_or(e.content.size());
    const bool zip64 = claim >= 0xFFFFFFFFu;
    Put32(directory, 0x02014b50);
    Put16(directory, 45);
    Put16(directory, zip64 ? 45 : 20);
    Put16(directory, 0);
    Put16(directory, method);
    Put32(directory, 0x00210000);
    Put32(directory, crc);
    Put32(directory, uint32_t(stored.size()));
    Put32(directory, zip64 ? 0xFFFFFFFFu : uint32_t(claim));
    Put16(directory, uint32_t(e.name.size()));
    // 12 bytes: a 2-byte tag, a 2-byte length and the 8-byte size.
    Put16(directory, zip64 ? 12 : 0);
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, offset);
    directory += e.name;
    if (zip64) {
      Put16(directory, 0x0001);
      Put16(directory, 8);
      Put64(directory, claim);
    }
  }
  const uint32_t directory_at = uint32_t(zip.size());
  zip += directory;
  Put32(zip, 0x06054b50);
  Put16(zip, 0);
  Put16(zip, 0);
  Put16(zip, uint32_t(entries.size()));
  Put16(zip, uint32_t(entries.size()));
  Put32(zip, uint32_t(directory.size()));
  Put32(zip, directory_at);
  Put16(zip, 0);
  return zip;
}

}  // namespace vlm::testing
