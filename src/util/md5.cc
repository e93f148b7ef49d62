/*
 * Computes MD5 digests as lowercase hex through OpenSSL's EVP interface, for an input stream, for
 * a file checked against an expected digest, and for a string in memory. Each entry point gets a
 * fresh context from NewMd5, feeds it bytes, and turns the result into hex with FinishHex. The
 * unique_ptr deleter frees the context on every return path, early failures included.
 */
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

#include "util/file_util.h"

namespace vlm::util {
namespace {

struct CtxDeleter {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Md5Context = std::unique_ptr<EVP_MD_CTX, CtxDeleter>;

Md5Context NewMd5() {
  Md5Context ctx(EVP_MD_CTX_new());
  // A context whose init fails is dropped here, so callers only have to test for null.
  if (ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) ctx.reset();
  return ctx;
}

std::string FinishHex(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // An empty string marks failure; Md5OfStream turns it into a false result.
  if (EVP_DigestFinal_ex(ctx, digest, &len) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // Each digest byte gives two characters, high nibble first: 0xA7 becomes "a7", so MD5's 16 bytes
  // give 32 characters.
  for (unsigned i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace

bool Md5OfStream(std::istream& in, std::string& md5, int64_t& size) {
  Md5Context ctx = NewMd5();
  if (!ctx) return false;
  // Large blocks: hashing whole game folders is bound by the disk, not by calls.
  std::vector<char> buf(1 << 20);
  int64_t total = 0;
  // read() fails on the last, short block, but gcount() still holds its bytes, so they are hashed;
  // the next pass reads nothing and ends the loop.
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    auto n = in.gcount();
    if (EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n)) != 1) return false;
    total += n;
  }
  // End of file and fail end the loop normally; only bad() means a read error.
  if (in.bad()) return false;
  md5 = FinishHex(ctx.get());
  size = total;
  return !md5.empty();
}

bool Md5OfFile(const std::string& path, const std::string& expected, std::string& md5,
               int64_t& size) {
  if (!FileExists(path)) return false;
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  std::ifstream in(p, std::ios::binary);
  if (!in || !Md5OfStream(in, md5, size)) return false;
  // On a mismatch, md5 and size still hold the computed values, so the caller can report them.
  return md5 == expected;
}

std::string Md5OfString(const std::string& data) {
  Md5Context ctx = NewMd5();
  if (!ctx || EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1) return {};
  return FinishHex(ctx.get());
}

}  // namespace vlm::util
