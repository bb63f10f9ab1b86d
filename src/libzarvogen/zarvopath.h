#pragma once

#include <string>

// A path held as its text. Never touches the file system and never
// normalises: what the caller supplies is what comes back.
class ZarvoPath {
public:
    ZarvoPath() = default;
    ZarvoPath(const std::string& text) : m_text(text) {}
    ZarvoPath(const ZarvoPath&) = default;
    ZarvoPath& operator=(const ZarvoPath&) = default;

    // On Windows also a drive letter with a colon and a separator, and a
    // path that begins with two separators (a share); there "\\" separates too.
    bool is_absolute() const;
    // Whether `text` is absolute by Windows' rules (with `windows`) or Unix',
    // whichever system asks: is_absolute() asks for its own.
    static bool isAbsolute(const std::string& text, bool windows);
    ZarvoPath parent_path() const;
    ZarvoPath& replace_extension(const ZarvoPath& extension);

    std::string string() const { return m_text; }
    operator std::string() const { return m_text; }

    friend bool operator==(const ZarvoPath& a, const ZarvoPath& b) { return a.m_text == b.m_text; }
    friend bool operator!=(const ZarvoPath& a, const ZarvoPath& b) { return !(a == b); }

private:
    std::string m_text;
};

// Always inserts exactly one separator, even after an empty or '/'-ended left
// side: callers rely on the result being predictable from the two texts.
ZarvoPath operator/(const ZarvoPath& left, const ZarvoPath& right);
