/*
 * Converts text between UTF-8 and the UTF-16 of Windows calls, one code point at a time. An
 * unpaired surrogate survives the round trip from UTF-16, because narrow() writes it as three
 * bytes and decode() lets it through. Bytes that are not UTF-8 do not survive, since widen()
 * replaces them.
 */
#include "zarvowin_win.h"

#include "zarvoutf8.h"

namespace {

constexpr char32_t Replacement = 0xFFFD;

void appendUtf16(std::wstring& out, char32_t point) {
    if (point < 0x10000) {
        out += static_cast<wchar_t>(point);
        return;
    }
    // Leaves 20 bits, ten for each surrogate: U+1F600 becomes 0xF600, which gives 0xD83D and
    // 0xDE00.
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

}  // namespace

std::wstring ZarvoWin::widen(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto [point, length] = ZarvoUtf8::decode(text, at);
        appendUtf16(out, length > 0 ? point : Replacement);
        // Skipping one bad byte, not a whole sequence, keeps a valid character that follows: E2 82
        // 41 gives two replacements, then "A".
        at += length > 0 ? length : 1;
    }
    return out;
}

std::string ZarvoWin::narrow(const wchar_t* text, std::size_t length) {
    std::string out;
    out.reserve(length);
    for (std::size_t at = 0; at < length; ++at) {
        char32_t point = static_cast<char16_t>(text[at]);
        // A high surrogate joins only a low one directly after it, and the bound keeps that look
        // ahead inside `length`; otherwise it is written alone.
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

std::string ZarvoWin::slashed(std::string path) {
    // Going by bytes is enough, as UTF-8 never uses 0x5C inside a longer sequence.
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
