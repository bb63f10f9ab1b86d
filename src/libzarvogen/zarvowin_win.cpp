#include "zarvowin_win.h"

#include <utility>

namespace {

constexpr char32_t Replacement = 0xFFFD;

void appendUtf16(std::wstring& out, char32_t point) {
    if (point < 0x10000) {
        out += static_cast<wchar_t>(point);
        return;
    }
    point -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (point >> 10));
    out += static_cast<wchar_t>(0xDC00 + (point & 0x3FF));
}

void appendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// The code point that begins at `at` and its length in bytes; length 0 for
// bytes that are not UTF-8. A surrogate is let through, as narrow() writes it.
std::pair<char32_t, std::size_t> decode(const std::string& text, std::size_t at) {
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
    // Overlong forms and points beyond Unicode are no text.
    static constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < Least[length] || point > 0x10FFFF) return {0, 0};
    return {point, length};
}

}  // namespace

std::wstring ZarvoWin::widen(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto [point, length] = decode(text, at);
        appendUtf16(out, length > 0 ? point : Replacement);
        at += length > 0 ? length : 1;
    }
    return out;
}

std::string ZarvoWin::narrow(const wchar_t* text, std::size_t length) {
    std::string out;
    out.reserve(length);
    for (std::size_t at = 0; at < length; ++at) {
        char32_t point = static_cast<char16_t>(text[at]);
        if (point >= 0xD800 && point < 0xDC00 && at + 1 < length) {
            const char32_t low = static_cast<char16_t>(text[at + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
                ++at;
            }
        }
        appendUtf8(out, point);
    }
    return out;
}

bool ZarvoWin::isBatchFile(const std::string& path) {
    const std::string name = path.substr(0, path.find_last_not_of(". ") + 1);
    if (name.size() < 4) return false;
    std::string extension = name.substr(name.size() - 4);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension == ".bat" || extension == ".cmd";
}

std::string ZarvoWin::slashed(std::string path) {
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

std::vector<std::string> ZarvoWin::arguments(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) args.push_back(narrow(argv[i], wcslen(argv[i])));
    return args;
}
