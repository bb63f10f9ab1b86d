#include "zarvoutf8.h"

#include <algorithm>
#include <iterator>

#include "zarvohiddentable.h"

bool ZarvoUtf8::hides(char32_t point) {
    // The first range that does not end before the point holds it, if any does.
    const auto* range =
        std::lower_bound(std::begin(ZarvoHidden::Ranges), std::end(ZarvoHidden::Ranges), point,
                         [](const char32_t(&r)[2], char32_t p) { return r[1] < p; });
    return range != std::end(ZarvoHidden::Ranges) && (*range)[0] <= point;
}
