// Any bytes as a Mach-O launcher: reading its code signature never reads
// outside the file, the hashes it accepts and its signed range lie inside
// the file, and so does the __TEXT range it finds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zarvomacho.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string file(reinterpret_cast<const char*>(bytes), size);
    const auto read = [&](std::uint64_t offset, std::size_t length, std::string* out) {
        if (offset > file.size() || length > file.size() - offset) std::abort();
        *out = file.substr(static_cast<std::size_t>(offset), length);
        return true;
    };
    ZarvoMachO::PageHashes hashes;
    bool found = false;
    const std::string problem = ZarvoMachO::pageHashes(file, size, read, &hashes, &found);
    if (!found && !problem.empty()) std::abort();
    if (found && problem.empty()) {
        if (hashes.codeLimit > size || hashes.count == 0) std::abort();
        if (hashes.at > size || (size - hashes.at) / 32 < hashes.count) std::abort();
        if ((hashes.codeLimit + hashes.pageSize - 1) / hashes.pageSize != hashes.count)
            std::abort();
    }
    std::uint64_t first = 0, last = 0;
    if (ZarvoMachO::textSegment(file, size, &first, &last) && (first > last || last > size)) {
        std::abort();
    }
    return 0;
}
