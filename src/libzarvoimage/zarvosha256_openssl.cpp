/*
 * Computes the digest with OpenSSL's one-shot EVP call, returning the raw bytes, or "" when the
 * call fails.
 */
#include <openssl/evp.h>

#include "zarvosha256.h"

bool ZarvoSha256::available() { return true; }

std::string ZarvoSha256::digest(const std::string& bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, EVP_sha256(), nullptr) != 1) return "";
    return std::string(reinterpret_cast<const char*>(out), length);
}
