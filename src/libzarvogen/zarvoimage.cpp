#include "zarvoimage.h"

#include <algorithm>

namespace {

const std::string& areaStart() {
    static const std::string Start = "{\"app\":";
    return Start;
}

// The end of the area starting at `at`, or npos when the bytes there are no area.
std::size_t areaEnd(const std::string& bytes, std::size_t at) {
    const std::size_t end = at + ZarvoImage::AreaSize;
    if (end > bytes.size()) return std::string::npos;
    const std::size_t zero = bytes.find('\0', at);
    if (zero >= end) return std::string::npos;
    const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(zero);
    const auto last = bytes.begin() + static_cast<std::ptrdiff_t>(end);
    if (std::any_of(first, last, [](char c) { return c != '\0'; })) return std::string::npos;
    return end;
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

std::vector<std::size_t> ZarvoImage::findAreas(const std::string& bytes) {
    std::vector<std::size_t> areas;
    std::size_t at = bytes.find(areaStart());
    while (at != std::string::npos) {
        const std::size_t end = areaEnd(bytes, at);
        if (end != std::string::npos) areas.push_back(at);
        at = bytes.find(areaStart(), end != std::string::npos ? end : at + 1);
    }
    return areas;
}

std::string ZarvoImage::locate() {
    const std::vector<std::size_t> areas = findAreas(m_bytes);
    if (areas.size() != 1) {
        return quoted(m_path) + ": found " + std::to_string(areas.size()) +
               " description areas, expected exactly one (is it a launcher?)";
    }
    m_area = areas.front();
    return "";
}

std::string ZarvoImage::setText(const std::string& text) {
    if (text.size() >= AreaSize) {
        return "description is " + std::to_string(text.size()) + " bytes; the limit is " +
               std::to_string(AreaSize - 1);
    }
    if (text.compare(0, areaStart().size(), areaStart()) != 0) {
        return "description must begin with " + areaStart() + " to be found again";
    }
    if (text.find('\0') != std::string::npos) return "description holds a zero byte";
    std::fill_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_area), AreaSize, '\0');
    std::copy(text.begin(), text.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_area));
    return "";
}

std::string ZarvoImage::text() const {
    const std::size_t zero = m_bytes.find('\0', m_area);
    return m_bytes.substr(m_area, zero - m_area);
}

ZarvoData ZarvoImage::data() const {
    const auto first = m_bytes.begin() + static_cast<std::ptrdiff_t>(m_area);
    return ZarvoData(std::vector<char>(first, first + AreaSize));
}

std::string ZarvoImage::check(const std::string& writtenPath) const {
    ZarvoImage written;
    std::string error = written.load(writtenPath);
    if (error.empty() && written.text() != text())
        error = quoted(writtenPath) + ": reads back wrong";
    return error;
}
