#include "zarvopath.h"

namespace {

const std::string& separator() {
    static const std::string Separator = "/";
    return Separator;
}

}  // namespace

ZarvoPath ZarvoPath::parent_path() const {
    const std::string::size_type slash = m_text.rfind('/');
    if (slash == std::string::npos) return ZarvoPath();
    return ZarvoPath(m_text.substr(0, slash));
}

ZarvoPath& ZarvoPath::replace_extension(const ZarvoPath& extension) {
    const std::string::size_type mark = m_text.find_last_of("./");
    if (mark != std::string::npos && m_text[mark] == '.') m_text.erase(mark);
    m_text += extension.m_text;
    return *this;
}

ZarvoPath operator/(const ZarvoPath& left, const ZarvoPath& right) {
    return ZarvoPath(left.string() + separator() + right.string());
}
