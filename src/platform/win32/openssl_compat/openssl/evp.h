#pragma once

// The few digest calls of OpenSSL's EVP interface that the launcher makes (MD5 only),
// answered on Windows by the system's own CNG, so the Windows build needs no OpenSSL.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vlm_evp_md_ctx EVP_MD_CTX;
typedef struct vlm_evp_md EVP_MD;
typedef struct vlm_engine ENGINE;

#define EVP_MAX_MD_SIZE 64

EVP_MD_CTX* EVP_MD_CTX_new(void);
void EVP_MD_CTX_free(EVP_MD_CTX* ctx);
const EVP_MD* EVP_md5(void);
int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* engine);
int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, size_t size);
int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* digest, unsigned int* size);

#ifdef __cplusplus
}
#endif
