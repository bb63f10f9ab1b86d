#pragma once

#include <string>

// SHA-256 from the system's own cryptographic library, for renewing a code
// signature's page hashes; none in a build without it.
namespace ZarvoSha256 {

// Whether this build has it.
bool available();
// The 32-byte digest of `bytes`.
std::string digest(const std::string& bytes);

}  // namespace ZarvoSha256
