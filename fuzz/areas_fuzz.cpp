// Any bytes as a launcher file: every area found is whole and inside the
// file, and exactly the texts that decode, as trying each text would find
// them; texts and areas are the same whatever pieces the bytes come in, as
// when a file is read in pieces; the mapped ranges lie sorted and apart inside it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "zarvoimage.h"
#include "zarvomapped.h"

namespace {

std::vector<ZarvoTextScanner::Found> texts(const std::string& file, std::size_t piece) {
    ZarvoTextScanner scanner("{\"app\":", ZarvoData::AreaSize - 1);
    for (std::size_t at = 0; at < file.size(); at += piece) {
        scanner.feed(file.data() + at, std::min(piece, file.size() - at));
    }
    scanner.finish();
    return scanner.texts();
}

std::vector<std::uint64_t> areas(const std::string& file, std::size_t piece) {
    ZarvoAreaScanner scanner(0, file.size());
    for (std::size_t at = 0; at < file.size(); at += piece) {
        scanner.feed(file.data() + at, std::min(piece, file.size() - at));
    }
    return scanner.areas().at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string file(reinterpret_cast<const char*>(bytes), size);
    for (const std::size_t at : ZarvoImage::findAreas(file)) {
        if (at + ZarvoData::AreaSize > size || file.compare(at, 7, "{\"app\":") != 0 ||
            file.find('\0', at) >= at + ZarvoData::AreaSize) {
            std::abort();
        }
    }

    // Piece sizes from the first byte, so the fuzzer steers them too.
    const std::vector<ZarvoTextScanner::Found> whole = texts(file, size + 1);
    const std::vector<ZarvoTextScanner::Found> pieces =
        texts(file, size > 0 ? 1 + bytes[0] % 61 : 1);
    if (whole.size() != pieces.size()) std::abort();
    // Every text tried: the areas the one-pass scanner finds, and no others.
    std::vector<std::uint64_t> tried;
    for (const ZarvoTextScanner::Found& text : whole) {
        if (text.at + ZarvoData::AreaSize <= size && ZarvoImage::decodes(text.text))
            tried.push_back(text.at);
    }
    if (tried != areas(file, size + 1) || tried != areas(file, size > 0 ? 1 + bytes[0] % 61 : 1)) {
        std::abort();
    }
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (whole[i].at != pieces[i].at || whole[i].text != pieces[i].text ||
            file.compare(whole[i].at, whole[i].text.size(), whole[i].text) != 0) {
            std::abort();
        }
    }

    std::vector<ZarvoMapped::Range> ranges;
    const auto read = [&](std::uint64_t offset, std::size_t length, std::string* out) {
        if (offset > size || length > size - offset) return false;
        out->assign(file, static_cast<std::size_t>(offset), length);
        return true;
    };
    if (ZarvoMapped::ranges(file, size, read, &ranges)) {
        std::uint64_t end = 0;
        for (const ZarvoMapped::Range& range : ranges) {
            if (range.first >= range.last || range.last > size || (end > 0 && range.first <= end)) {
                std::abort();
            }
            end = range.last;
        }
    }
    return 0;
}
