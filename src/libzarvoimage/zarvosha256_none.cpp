#include "zarvosha256.h"

// A build without a cryptographic library renews no code signature.
bool ZarvoSha256::available() { return false; }

std::string ZarvoSha256::digest(const std::string&) { return ""; }
