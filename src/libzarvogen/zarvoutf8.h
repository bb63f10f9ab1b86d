#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace ZarvoUtf8 {

// The code point that begins at `at` and its length in bytes; length 0 for
// bytes that are not UTF-8 (a stray continuation byte, a cut-off sequence,
// an overlong form, a point beyond Unicode). A surrogate is let through, as
// WTF-8 writes one; text that must be strict UTF-8 checks for it.
inline std::pair<char32_t, std::size_t> decode(const std::string& text, std::size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t point = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, point = lead & 0x07;
    } else {
        return {0, 0};
    }
    if (at + length > text.size()) return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return {0, 0};
        point = point << 6 | (next & 0x3F);
    }
    static constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < Least[length] || point > 0x10FFFF) return {0, 0};
    return {point, length};
}

inline bool isSurrogate(char32_t point) { return point >= 0xD800 && point <= 0xDFFF; }

// Whether `point` is one a terminal acts on or one that hides, reorders or
// breaks the text around it, so that text shown to a user must escape it:
// a control (Cc), a format character (Cf), a line or paragraph separator,
// a bidirectional control, or one that is ignored by default (variation
// selectors, tags, fillers), by the Unicode Character Database.
bool hides(char32_t point);

}  // namespace ZarvoUtf8
