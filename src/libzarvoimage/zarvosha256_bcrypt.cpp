/*
 * Computes the digest with Windows CNG: open the provider, create the hash, feed it, finish it.
 * `done` carries success along, so that after a failed step the later ones are skipped and the
 * result is "".
 */
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>

#include "zarvosha256.h"

bool ZarvoSha256::available() { return true; }

std::string ZarvoSha256::digest(const std::string& bytes) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    unsigned char out[32];
    bool done = BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0;
    done = done && BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
    // Fed in pieces a ULONG can count.
    for (std::size_t at = 0; done && at < bytes.size(); at += 1u << 30) {
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
        done = BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + at)),
                              piece, 0) == 0;
    }
    done = done && BCryptFinishHash(hash, out, sizeof out, 0) == 0;
    // Reached after a failure too: a handle still null was never opened. The hash goes before the
    // provider it was created from.
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    return done ? std::string(reinterpret_cast<const char*>(out), sizeof out) : "";
}
