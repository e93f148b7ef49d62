/*
 * Implements the part of OpenSSL's EVP digest interface used here, offering MD5 alone, on top of
 * Windows CNG. A context holds an algorithm provider and a hash object. Init opens both, Update
 * feeds data, and Final writes the digest and releases both, so a context needs Init again before
 * reuse. Free releases whatever is still open.
 */
#include <windows.h>
#include <bcrypt.h>

#include <new>

#include "openssl/evp.h"

struct vlm_evp_md {
  const wchar_t* algorithm;
};

struct vlm_evp_md_ctx {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace {

void Reset(EVP_MD_CTX* ctx) {
  if (ctx->hash) BCryptDestroyHash(ctx->hash);
  if (ctx->alg) BCryptCloseAlgorithmProvider(ctx->alg, 0);
  ctx->hash = nullptr;
  ctx->alg = nullptr;
}

}  // namespace

extern "C" {

EVP_MD_CTX* EVP_MD_CTX_new(void) { return new (std::nothrow) vlm_evp_md_ctx; }

void EVP_MD_CTX_free(EVP_MD_CTX* ctx) {
  if (!ctx) return;
  Reset(ctx);
  delete ctx;
}

const EVP_MD* EVP_md5(void) {
  static const vlm_evp_md md5{BCRYPT_MD5_ALGORITHM};
  return &md5;
}

int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE*) {
  if (!ctx || !type) return 0;
  Reset(ctx);
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&ctx->alg, type->algorithm, nullptr, 0)) ||
      !BCRYPT_SUCCESS(BCryptCreateHash(ctx->alg, &ctx->hash, nullptr, 0, nullptr, 0, 0))) {
    Reset(ctx);
    return 0;
  }
  return 1;
}

int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, size_t size) {
  if (!ctx || !ctx->hash) return 0;
  auto* p = static_cast<UCHAR*>(const_cast<void*>(data));
  while (size > 0) {
    // BCryptHashData takes a ULONG length, so input is fed in pieces of at most 2^30 bytes; 3 GiB
    // takes three calls.
    ULONG chunk = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(BCryptHashData(ctx->hash, p, chunk, 0))) return 0;
    p += chunk;
    size -= chunk;
  }
  return 1;
}

int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* digest, unsigned int* size) {
  if (!ctx || !ctx->hash) return 0;
  DWORD length = 0, got = 0;
  // The digest buffer is taken to hold EVP_MAX_MD_SIZE bytes, so a longer hash is refused before
  // it is written.
  if (!BCRYPT_SUCCESS(BCryptGetProperty(ctx->hash, BCRYPT_HASH_LENGTH,
                                        reinterpret_cast<UCHAR*>(&length), sizeof length, &got, 0)) ||
      length > EVP_MAX_MD_SIZE ||
      !BCRYPT_SUCCESS(BCryptFinishHash(ctx->hash, digest, length, 0)))
    return 0;
  if (size) *size = length;
  // A finished CNG hash cannot take more data; with hash null, later Update and Final calls return
  // 0 until Init.
  Reset(ctx);
  return 1;
}

}  // extern "C"
