// Any bytes as a launcher file: every area found is whole, inside the file,
// and apart from the others.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zarvoimage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string file(reinterpret_cast<const char*>(bytes), size);
    std::size_t previousEnd = 0;
    for (const std::size_t at : ZarvoImage::findAreas(file)) {
        if (at < previousEnd || at + ZarvoImage::AreaSize > size) std::abort();
        if (file.compare(at, 7, "{\"app\":") != 0 || file[at + ZarvoImage::AreaSize - 1] != '\0') {
            std::abort();
        }
        previousEnd = at + ZarvoImage::AreaSize;
    }
    return 0;
}
