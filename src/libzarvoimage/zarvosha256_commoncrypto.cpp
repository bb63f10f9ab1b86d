/*
 * Computes the digest with a single CommonCrypto call and returns it as raw bytes, not as
 * hexadecimal text.
 */
#include <CommonCrypto/CommonDigest.h>

#include "zarvosha256.h"

bool ZarvoSha256::available() { return true; }

std::string ZarvoSha256::digest(const std::string& bytes) {
    unsigned char out[CC_SHA256_DIGEST_LENGTH];
    CC_SHA256(bytes.data(), static_cast<CC_LONG>(bytes.size()), out);
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}
