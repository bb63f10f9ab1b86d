// OpenSSL's SHA-256 itself, not its EVP interface: the EVP interface brings
// the whole provider machinery into a statically linked producer (3.8 MB),
// for one hash. The low-level calls are deprecated, not gone.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "zarvosha256.h"

bool ZarvoSha256::available() { return true; }

std::string ZarvoSha256::digest(const std::string& bytes) {
    unsigned char out[SHA256_DIGEST_LENGTH];
    SHA256_CTX context;
    if (SHA256_Init(&context) != 1 || SHA256_Update(&context, bytes.data(), bytes.size()) != 1 ||
        SHA256_Final(out, &context) != 1)
        return "";
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}
