// Any bytes as a launcher file: every area found is whole, inside the file,
// and apart from the others; and the areas are the same whatever pieces the
// bytes come in, as when a file is read in pieces.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "zarvoimage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string file(reinterpret_cast<const char*>(bytes), size);
    const std::vector<std::size_t> areas = ZarvoImage::findAreas(file);
    std::size_t previousEnd = 0;
    for (const std::size_t at : areas) {
        if (at < previousEnd || at + ZarvoData::AreaSize > size) std::abort();
        if (file.compare(at, 7, "{\"app\":") != 0 || file[at + ZarvoData::AreaSize - 1] != '\0') {
            std::abort();
        }
        previousEnd = at + ZarvoData::AreaSize;
    }

    // Piece sizes from the first byte, so the fuzzer steers them too.
    const std::size_t piece = size > 0 ? 1 + bytes[0] % 61 : 1;
    ZarvoAreaScanner scanner;
    for (std::size_t at = 0; at < size; at += piece) {
        scanner.feed(file.data() + at, std::min(piece, size - at));
    }
    scanner.finish();
    if (std::vector<std::size_t>(scanner.areas().begin(), scanner.areas().end()) != areas) {
        std::abort();
    }
    return 0;
}
