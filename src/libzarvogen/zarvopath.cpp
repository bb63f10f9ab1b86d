/*
 * Works on path text alone, cutting at the last separator or dot; the host's separators are fixed
 * at compile time, while the static isAbsolute takes the rules to use from its caller.
 */
#include "zarvopath.h"

namespace {

const std::string& separator() {
    static const std::string Separator = "/";
    return Separator;
}

#ifdef _WIN32
constexpr bool BackslashSeparates = true;
#else
constexpr bool BackslashSeparates = false;
#endif
constexpr const char* Separators = BackslashSeparates ? "/\\" : "/";
// Where the scan for an extension's dot stops.
constexpr const char* ExtensionMarks = BackslashSeparates ? "./\\" : "./";

}  // namespace

bool ZarvoPath::isAbsolute(const std::string& text, bool windows) {
    const auto separates = [&](char c) { return c == '/' || (windows && c == '\\'); };
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // A share (\\server\dir) begins with a separator too.
    return (!text.empty() && separates(text[0])) ||
           (windows && text.size() >= 3 && letter(text[0]) && text[1] == ':' && separates(text[2]));
}

bool ZarvoPath::is_absolute() const { return isAbsolute(m_text, BackslashSeparates); }

ZarvoPath ZarvoPath::parent_path() const {
    const std::string::size_type slash = m_text.find_last_of(Separators);
    // "/app" gives "", which operator/ joins back to "/name"; a text without a separator gives ""
    // too.
    if (slash == std::string::npos) return ZarvoPath();
    return ZarvoPath(m_text.substr(0, slash));
}

ZarvoPath& ZarvoPath::replace_extension(const ZarvoPath& extension) {
    const std::string::size_type mark = m_text.find_last_of(ExtensionMarks);
    // In "lib.d/app" the scan stops at the slash, so the directory's dot survives and the
    // extension is just appended.
    if (mark != std::string::npos && m_text[mark] == '.') m_text.erase(mark);
    m_text += extension.m_text;
    return *this;
}

ZarvoPath operator/(const ZarvoPath& left, const ZarvoPath& right) {
    // An absolute right side does not replace the left: "a" and "/b" give "a//b".
    return ZarvoPath(left.string() + separator() + right.string());
}
