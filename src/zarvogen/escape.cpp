/*
 * Renders text for a terminal, a JSON reader or a shell so that nothing in it acts unseen. One
 * scanner cuts the text into printable characters and hidden pieces and hands them to two
 * callbacks; the functions for the different outputs differ mainly in what their callbacks append.
 * They keep no state and return new strings.
 */
#include "escape.h"

#include <cstdio>

#include "zarvoutf8.h"

namespace {

// Calls `plain(at, length)` for each printable character and `hidden(at,
// length, point)` for the rest: control bytes and hiding characters (point
// set), and single bytes that are not UTF-8 (point 0).
template <typename Plain, typename Hidden>
void scan(const std::string& text, const Plain& plain, const Hidden& hidden) {
    for (std::size_t at = 0; at < text.size();) {
        const auto [point, length] = ZarvoUtf8::decode(text, at);
        if (length == 0 || ZarvoUtf8::isSurrogate(point)) {
            // Goes forward a single byte, so decoding starts afresh at the next one. A surrogate's
            // bytes ED A0 80 thus come out as three separate hidden bytes.
            hidden(at, std::size_t{1}, char32_t{0});
            at += 1;
            continue;
        }
        if (ZarvoUtf8::hides(point)) {
            hidden(at, length, point);
        } else {
            plain(at, length);
        }
        at += length;
    }
}

std::string format(const char* pattern, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// With `literal` off, a backslash in the text stays single, so the result cannot be told apart
// from text that already held an escape.
std::string escape(const std::string& text, bool literal) {
    std::string out;
    scan(
        text,
        [&](std::size_t at, std::size_t length) {
            const char c = text[at];
            if (literal && length == 1 && (c == '"' || c == '\\')) out += '\\';
            out.append(text, at, length);
        },
        [&](std::size_t at, std::size_t length, char32_t point) {
            if (length == 1) {
                // The cast keeps a byte such as 0xff from being sign-extended to ffffffff where
                // char is signed.
                out += format("\\x%02x", static_cast<unsigned char>(text[at]));
            } else {
                out += format("\\u{%04X}", static_cast<unsigned>(point));
            }
        });
    return out;
}

// An empty word needs quotes or the shell would drop it. Bytes outside ASCII fail the test too, so
// such words get quoted.
bool plainWord(const std::string& word) {
    if (word.empty() || word[0] == '=') return false;  // zsh expands a leading =
    for (const char c : word) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') ||
                           std::string("_-./:,+@%=").find(c) != std::string::npos;
        if (!plain) return false;
    }
    return true;
}

}  // namespace

bool isUtf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto [point, length] = ZarvoUtf8::decode(text, at);
        if (length == 0 || ZarvoUtf8::isSurrogate(point)) return false;
        // Length cannot be 0 here, so the loop moves on; empty text is valid.
        at += length;
    }
    return true;
}

bool holdsHiddenText(const std::string& text) {
    bool found = false;
    scan(
        text, [](std::size_t, std::size_t) {},
        [&](std::size_t, std::size_t, char32_t) { found = true; });
    return found;
}

std::string printable(const std::string& text) { return '"' + escape(text, true) + '"'; }

std::string visible(const std::string& text) { return escape(text, false); }

std::string jsonSafe(const std::string& json, bool decodes) {
    std::string out;
    scan(
        json, [&](std::size_t at, std::size_t length) { out.append(json, at, length); },
        [&](std::size_t at, std::size_t length, char32_t point) {
            const char c = json[at];
            if (length == 1 && point == 0 && c != '\0') {
                out += format("\\x%02x", static_cast<unsigned char>(c));
            } else if (decodes && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
                out += c;
            } else {
                out += format("\\u%04x", static_cast<unsigned>(point));
            }
        });
    return out;
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    scan(
        text,
        [&](std::size_t at, std::size_t length) {
            const char c = text[at];
            if (length == 1 && (c == '"' || c == '\\')) out += '\\';
            out.append(text, at, length);
        },
        [&](std::size_t at, std::size_t length, char32_t point) {
            const unsigned char byte = static_cast<unsigned char>(text[at]);
            if (length == 1 && point == 0 && byte >= 0x80) {
                out += format("\\udc%02x", byte);
            } else if (point > 0xffff) {
                const unsigned offset = static_cast<unsigned>(point) - 0x10000;
                out += format("\\u%04x", 0xd800 + (offset >> 10));
                out += format("\\u%04x", 0xdc00 + (offset & 0x3ff));
            } else {
                out += format("\\u%04x", static_cast<unsigned>(point));
            }
        });
    return out + '"';
}

std::string shellWord(const std::string& word) {
    if (plainWord(word)) return word;
    if (!holdsHiddenText(word)) {
        std::string out = "'";
        // A quote cannot be escaped inside single quotes, so it closes them, adds \' and opens
        // them again: it's becomes 'it'\''s'.
        for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
    std::string out = "$'";
    scan(
        word,
        [&](std::size_t at, std::size_t length) {
            const char c = word[at];
            if (length == 1 && (c == '\'' || c == '\\')) out += '\\';
            out.append(word, at, length);
        },
        [&](std::size_t at, std::size_t length, char32_t) {
            // Goes byte by byte because octal escapes name bytes: U+200B is written \342\200\213.
            for (std::size_t i = at; i < at + length; ++i) {
                const unsigned char byte = static_cast<unsigned char>(word[i]);
                if (byte == '\n') {
                    out += "\\n";
                } else if (byte == '\t') {
                    out += "\\t";
                } else {
                    // Always three digits, so a digit that follows in the text is not read as part
                    // of the escape: byte 1 before "7" gives \0017.
                    out += format("\\%03o", byte);
                }
            }
        });
    return out + "'";
}
