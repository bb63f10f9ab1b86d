#include "report.h"

#include <cstdio>
#include <iostream>

int fail(ExitCode code, const std::string& message) {
    std::cerr << "zarvogen: " << message << '\n';
    return code;
}

void warn(const std::string& message) { std::cerr << "zarvogen: warning: " << message << '\n'; }

namespace {

// The length of the UTF-8 sequence starting at `at`, or 0 when there is none.
std::size_t sequenceLength(const std::string& text, std::size_t at) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xf0 && lead <= 0xf4   ? 4
                               : lead >= 0xe0 && lead <= 0xef ? 3
                               : lead >= 0xc2 && lead <= 0xdf ? 2
                                                              : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = at + 1; i < at + length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) return 0;
    }
    return length;
}

char32_t codePoint(const std::string& text, std::size_t at, std::size_t length) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    char32_t point = lead & (0xff >> (length + 1));
    for (std::size_t i = at + 1; i < at + length; ++i) {
        point = (point << 6) | (static_cast<unsigned char>(text[i]) & 0x3f);
    }
    return point;
}

// Characters that a terminal takes as control (C1) or that hide or reorder
// the text around them, so that what is shown is not what is stored.
bool deceptive(char32_t c) {
    return (c >= 0x80 && c <= 0x9f) || c == 0x61c || (c >= 0x200b && c <= 0x200f) ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x2064) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
}

std::string escape(const std::string& text, bool literal) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        const unsigned char byte = static_cast<unsigned char>(c);
        const std::size_t length = byte >= 0x80 ? sequenceLength(text, at) : 0;
        if (length > 0) {
            const char32_t point = codePoint(text, at, length);
            if (deceptive(point)) {
                char escaped[16];
                std::snprintf(escaped, sizeof escaped, "\\u{%04X}", static_cast<unsigned>(point));
                out += escaped;
            } else {
                out.append(text, at, length);
            }
            at += length - 1;
        } else if (literal && (c == '"' || c == '\\')) {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string printable(const std::string& text) { return '"' + escape(text, true) + '"'; }

std::string visible(const std::string& text) { return escape(text, false); }
