#include "zarvoimage.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "zarvodecode.h"
#include "zarvoimagefile.h"
#include "zarvomacho.h"
#include "zarvomapped.h"
#include "zarvopath.h"
#include "zarvosha256.h"

namespace {

using ZarvoImageFile::failure;
using ZarvoImageFile::quoted;
using ZarvoImageFile::readAt;

constexpr std::size_t PieceSize = std::size_t{1} << 20;

const std::string& areaStart() {
    static const std::string Start = ZarvoData::TextStart;
    return Start;
}

}  // namespace

bool ZarvoImage::decodes(std::string_view text) {
    // A description has the members "args" and "env", each written as it is
    // or with an escape: most texts that only begin like one are dismissed
    // without being read.
    const bool named = text.find('\\') != std::string_view::npos ||
                       (text.find("\"args\"") != std::string_view::npos &&
                        text.find("\"env\"") != std::string_view::npos);
    return named && ZarvoDecode::valid(text);
}

namespace {

bool jsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the quote at `at` is escaped: an odd number of backslashes before it.
bool escaped(const char* bytes, std::size_t first, std::size_t at) {
    std::size_t backslashes = 0;
    while (at > first && bytes[at - 1] == '\\') {
        ++backslashes;
        --at;
    }
    return backslashes % 2 == 1;
}

// Where the one text in [first, zero) that can be whole JSON object begins:
// at the match of its last closing brace, found walking back as a JSON
// reader would have walked forward. npos where no text there can be.
std::size_t objectStart(const char* bytes, std::size_t first, std::size_t zero) {
    std::size_t end = zero;
    while (end > first && jsonSpace(bytes[end - 1])) --end;
    if (end == first || bytes[end - 1] != '}') return std::string::npos;
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t at = end; at-- > first;) {
        const char c = bytes[at];
        if (inString) {
            inString = c != '"' || escaped(bytes, first, at);
        } else if (c == '"') {
            inString = true;
        } else if (c == '}' || c == ']') {
            ++depth;
        } else if ((c == '{' || c == '[') && --depth == 0) {
            return c == '{' ? at : std::string::npos;
        }
    }
    return std::string::npos;
}

// Whether the "app" member that begins a text is a string, as it must be for
// the text to decode: most of what only begins like a description fails here,
// before it costs a decoding.
bool appIsString(std::string_view text) {
    std::size_t at = areaStart().size();
    while (at < text.size() && jsonSpace(text[at])) ++at;
    return at < text.size() && text[at] == '"';
}

}  // namespace

void ZarvoAreaScanner::feed(const char* data, std::size_t size) {
    m_window.append(data, size);
    std::size_t from = 0;  // where the text after the last zero byte begins
    for (;;) {
        const void* zero = std::memchr(m_window.data() + std::max(from, m_checked), '\0',
                                       m_window.size() - std::max(from, m_checked));
        if (!zero) break;
        const std::size_t at =
            static_cast<std::size_t>(static_cast<const char*>(zero) - m_window.data());
        textsEndingAt(std::max(from, at - std::min(at, ZarvoData::AreaSize - 1)), at);
        from = at + 1;
    }
    // A text that ends at a later zero byte begins after this one, and no
    // further back than a text can reach.
    const std::size_t keep = std::min(m_window.size() - from, ZarvoData::AreaSize - 1);
    const std::size_t drop = m_window.size() - keep;
    m_window.erase(0, drop);
    m_offset += drop;
    m_checked = m_window.size();
}

void ZarvoAreaScanner::textsEndingAt(std::size_t first, std::size_t zero) {
    const std::string_view texts(m_window.data() + first, zero - first);
    const std::size_t whole = objectStart(m_window.data(), first, zero);
    for (std::size_t at = texts.find(areaStart()); at != std::string_view::npos;
         at = texts.find(areaStart(), at + 1)) {
        const std::uint64_t where = m_offset + first + at;
        if (enough()) return;
        if (m_end < where || m_end - where < ZarvoData::AreaSize) continue;
        const std::string_view text = texts.substr(at);
        const bool decoded = first + at == whole && appIsString(text) && ZarvoImage::decodes(text);
        add(decoded ? &m_areas : &m_broken, where);
    }
}

void ZarvoAreaScanner::add(Found* found, std::uint64_t at) const {
    ++found->count;
    if (found->at.size() < m_enough) found->at.push_back(at);
}

void ZarvoTextScanner::feed(const char* data, std::size_t size) {
    m_window.append(data, size);
    scan(false);
}

void ZarvoTextScanner::scan(bool atEnd) {
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = m_window.find(m_start, from);
        if (at == std::string::npos) break;
        // Its zero byte is looked for no further than a text can reach.
        const std::size_t reach = std::min(m_window.size() - at, m_longest + 1);
        const char* begin = m_window.data() + at;
        const void* zero = std::memchr(begin, '\0', reach);
        if (!zero && !atEnd && reach <= m_longest) {
            m_window.erase(0, at);  // its end has yet to come
            m_offset += at;
            return;
        }
        if (zero) {
            const std::size_t length =
                static_cast<std::size_t>(static_cast<const char*>(zero) - begin);
            if (m_texts.size() < m_keep)
                m_texts.push_back({m_offset + at, m_window.substr(at, length)});
            ++m_count;
        }
        from = at + 1;
    }
    // Only the last few bytes can still begin a start.
    const std::size_t drop = m_window.size() - std::min(m_window.size(), m_start.size() - 1);
    m_window.erase(0, drop);
    m_offset += drop;
}

namespace {

// The variable whose name glibc's start-up holds as a text of its own.
const std::string& glibcTunables() {
    static const std::string Name = "GLIBC_TUNABLES";
    return Name;
}

}  // namespace

const std::string& ZarvoImage::markerStart() {
    static const std::string Start = "zarvo-members: ";
    return Start;
}

namespace {

bool listed(const std::string& list, const std::string& word) {
    return (" " + list + " ").find(" " + word + " ") != std::string::npos;
}

}  // namespace

bool ZarvoImage::reads(const std::string& member) const { return listed(m_members, member); }

bool ZarvoImage::performs(const std::string& name) const {
    return reads("ops") && listed(m_operations, name);
}

std::vector<std::size_t> ZarvoImage::findAreas(const std::string& bytes) {
    ZarvoAreaScanner scanner(0, bytes.size());
    scanner.feed(bytes.data(), bytes.size());
    return std::vector<std::size_t>(scanner.areas().at.begin(), scanner.areas().at.end());
}

std::string ZarvoImage::setText(const std::string& text) {
    if (text.size() >= ZarvoData::AreaSize) {
        return "description is " + std::to_string(text.size()) + " bytes; the limit is " +
               std::to_string(ZarvoData::AreaSize - 1);
    }
    if (text.compare(0, areaStart().size(), areaStart()) != 0) {
        return "description must begin with " + areaStart() + " to be found again";
    }
    if (text.find('\0') != std::string::npos) return "description holds a zero byte";
    m_areaBytes = text + std::string(ZarvoData::AreaSize - text.size(), '\0');
    m_decoded.reset();
    return "";
}

std::string ZarvoImage::text() const { return m_areaBytes.substr(0, m_areaBytes.find('\0')); }

ZarvoData ZarvoImage::data() const {
    if (!m_decoded) m_decoded.emplace(std::vector<char>(m_areaBytes.begin(), m_areaBytes.end()));
    return *m_decoded;
}

// What the scan of the mapped ranges found: the areas and broken ones (the
// first of each), the member markers and the glibc texts.
struct ZarvoImage::Findings {
    std::uint64_t areas = 0, broken = 0, area = 0, brokenArea = 0, markerCount = 0;
    std::vector<ZarvoTextScanner::Found> markers;
    std::vector<std::uint64_t> glibcAt;
};

bool ZarvoImage::readMore(std::uint64_t offset, std::size_t size, std::string* bytes) const {
    bytes->assign(size, '\0');
    return offset <= m_size && size <= m_size - offset &&
           readAt(m_fd.get(), &(*bytes)[0], size, offset) == static_cast<long long>(size);
}

// Finds the one area and the member marker in what the loader maps of the
// loaded file, reading no further than the size it was opened with.
std::string ZarvoImage::scan() {
    std::string head;  // the first piece, for the file's headers
    std::vector<ZarvoMapped::Range> ranges;
    std::string error = readHeaders(&head, &ranges);
    if (!error.empty()) return error;
    // A launcher's area is in a section of its own, where the launcher reads
    // it, whatever else the file holds. One from before the section is found
    // by its content.
    const auto read = [this](std::uint64_t offset, std::size_t size, std::string* bytes) {
        return readMore(offset, size, bytes);
    };
    ZarvoMapped::Range section;
    const bool sectioned = ZarvoMapped::section(head, m_size, read, ZarvoData::AreaSection,
                                                ZarvoData::MachOAreaSection, &section);
    if (sectioned && !wholeArea(section, ranges)) {
        return quoted(m_path) + ": its description section (" + ZarvoData::AreaSection +
               ") is not a whole area where the loader maps it";
    }
    Findings found;
    error = scanRanges(head, ranges, sectioned, &found);
    if (error.empty()) error = chooseArea(sectioned ? &section : nullptr, &found);
    if (error.empty()) error = readMarker(&found);
    if (!error.empty()) return error;
    if (!readMore(m_area, ZarvoData::AreaSize, &m_areaBytes))
        return unreadable(failure("cannot read", m_path));
    return "";
}

// The file's size and headers: what kind of program it is, for which system
// and CPU, its mapped ranges and its code signature.
std::string ZarvoImage::readHeaders(std::string* head, std::vector<ZarvoMapped::Range>* ranges) {
    if (m_size > MaxSize) {
        return quoted(m_path) + ": " + std::to_string(m_size) +
               " bytes is more than a launcher can be (at most " + std::to_string(MaxSize) + ")";
    }
    m_forWindows = false;
    m_glibc = false;
    m_codeSigned = false;
    m_signatureProblem.clear();
    if (m_size == 0) {
        // What reports no size may still give bytes without end, as files
        // under /proc do: it is not read on.
        char bytes[8];  // /proc/self/pagemap, for one, reads in steps of 8
        if (readAt(m_fd.get(), bytes, sizeof bytes, 0) != 0) {
            return quoted(m_path) + ": reports a size of 0 but holds data; not a launcher file";
        }
        return quoted(m_path) + ": is empty (is it a launcher?)";
    }
    if (!readMore(0, static_cast<std::size_t>(std::min<std::uint64_t>(PieceSize, m_size)), head)) {
        return unreadable(failure("cannot read", m_path));
    }
    if (head->compare(0, 4, "\xca\xfe\xba\xbe") == 0 ||
        head->compare(0, 4, "\xbe\xba\xfe\xca") == 0) {
        return quoted(m_path) +
               ": a universal file holds a launcher for each CPU: take one with lipo -thin";
    }
    const auto read = [this](std::uint64_t offset, std::size_t size, std::string* bytes) {
        return readMore(offset, size, bytes);
    };
    if (!ZarvoMapped::ranges(*head, m_size, read, ranges)) {
        return quoted(m_path) + ": not an ELF, PE or Mach-O program (is it a launcher?)";
    }
    m_forWindows = head->compare(0, 2, "MZ") == 0;
    m_subsystem = ZarvoMapped::peSubsystem(*head);
    m_machine = ZarvoMapped::machine(*head);
    m_signatureProblem = ZarvoMachO::pageHashes(*head, m_size, read, &m_hashes, &m_codeSigned);
    if (m_codeSigned && m_signatureProblem.empty() && !ZarvoSha256::available()) {
        m_signatureProblem = "this producer was built without a SHA-256 library to renew it";
    }
    return "";
}

bool ZarvoImage::wholeArea(const ZarvoMapped::Range& section,
                           const std::vector<ZarvoMapped::Range>& ranges) {
    const bool mapped = std::any_of(ranges.begin(), ranges.end(), [&](const auto& range) {
        return range.first <= section.first && section.first + ZarvoData::AreaSize <= range.last;
    });
    return mapped && section.last - section.first >= ZarvoData::AreaSize;
}

// Reads the mapped ranges once, for the areas (where no section names one),
// the member markers and glibc's texts. It stops at a second area, because a
// file with two is refused whatever the rest holds, and keeps two markers
// more than one area can hold, so that at least two lie outside the area.
std::string ZarvoImage::scanRanges(const std::string& head,
                                   const std::vector<ZarvoMapped::Range>& ranges, bool sectioned,
                                   Findings* found) {
    const std::size_t markersKept = ZarvoData::AreaSize / markerStart().size() + 2;
    std::string piece(PieceSize, '\0');
    for (const ZarvoMapped::Range& range : ranges) {
        if (found->areas > 1) break;
        ZarvoAreaScanner texts(range.first, range.last, 2 - found->areas);
        ZarvoTextScanner marks(markerStart(), 256, range.first, markersKept);
        ZarvoTextScanner tunables(glibcTunables(), glibcTunables().size(), range.first, 4);
        for (std::uint64_t offset = range.first;
             offset < range.last && (sectioned || !texts.enough());) {
            std::size_t size =
                static_cast<std::size_t>(std::min<std::uint64_t>(PieceSize, range.last - offset));
            // What the first piece holds already is not read again.
            const char* bytes = piece.data();
            if (offset < head.size()) {
                bytes = head.data() + offset;
                size = std::min<std::size_t>(size, head.size() - static_cast<std::size_t>(offset));
            } else {
                const long long n = readAt(m_fd.get(), &piece[0], size, offset);
                if (n < 0) return unreadable(failure("cannot read", m_path));
                if (n == 0) return unreadable(quoted(m_path) + ": shrank while it was read");
                size = static_cast<std::size_t>(n);
            }
            if (!sectioned) texts.feed(bytes, size);
            marks.feed(bytes, size);
            tunables.feed(bytes, size);
            offset += size;
        }
        marks.finish();
        tunables.finish();
        for (const ZarvoTextScanner::Found& text : tunables.texts())
            found->glibcAt.push_back(text.at);
        if (found->areas == 0 && texts.areas().count > 0) found->area = texts.areas().at[0];
        if (found->broken == 0 && texts.broken().count > 0)
            found->brokenArea = texts.broken().at[0];
        found->areas += texts.areas().count;
        found->broken += texts.broken().count;
        found->markerCount += marks.count();
        for (const ZarvoTextScanner::Found& marker : marks.texts()) {
            if (found->markers.size() < markersKept) found->markers.push_back(marker);
        }
    }
    return "";
}

// The area is the section's where there is one. Otherwise a text that begins
// like a description but does not decode is no area. When it is the only
// candidate, the load takes it as this launcher's own broken area, so that
// show can report it and create can write a whole text over it; beside
// another one, either could be the launcher's.
std::string ZarvoImage::chooseArea(const ZarvoMapped::Range* section, Findings* found) {
    if (section) {
        found->areas = 1;
        found->area = section->first;
    } else if (found->areas == 1 && found->broken > 0) {
        return quoted(m_path) +
               ": found a broken description area and another one, expected exactly one (is it "
               "a launcher?)";
    } else if (found->areas == 0 && found->broken == 1) {
        found->areas = 1;
        found->area = found->brokenArea;
    }
    if (found->areas != 1) {
        return quoted(m_path) + ": found " +
               (found->areas == 0 ? "0 description areas" : "more than one description area") +
               ", expected exactly one (is it a launcher?)";
    }
    m_area = found->area;
    return "";
}

// The marker's members and operations, and whether the program is glibc's,
// from what lies outside the area: the description may name either text.
std::string ZarvoImage::readMarker(Findings* found) {
    const auto inArea = [&](const ZarvoTextScanner::Found& marker) {
        return marker.at < m_area + ZarvoData::AreaSize && marker.at + marker.text.size() >= m_area;
    };
    m_glibc = std::any_of(found->glibcAt.begin(), found->glibcAt.end(), [&](std::uint64_t at) {
        return at + glibcTunables().size() <= m_area || at >= m_area + ZarvoData::AreaSize;
    });
    std::vector<ZarvoTextScanner::Found>& markers = found->markers;
    found->markerCount -=
        static_cast<std::uint64_t>(std::count_if(markers.begin(), markers.end(), inArea));
    markers.erase(std::remove_if(markers.begin(), markers.end(), inArea), markers.end());
    if (found->markerCount > 1) {
        return quoted(m_path) + ": found " + std::to_string(found->markerCount) +
               " member markers, expected one at most";
    }
    // A launcher from before the marker reads the first three members only,
    // one from before the list of operations the first nine.
    m_members = markers.empty() ? "app args env" : markers[0].text.substr(markerStart().size());
    static const std::string Operations = "; operations: ";
    const std::size_t split = m_members.find(Operations);
    m_operations = split == std::string::npos
                       ? "set default unset prefix suffix chdir argv0 add append"
                       : m_members.substr(split + Operations.size());
    m_members = m_members.substr(0, split);
    return "";
}

ZarvoImage::~ZarvoImage() = default;

std::string ZarvoImage::load(const std::string& path) {
    m_path = path;
    m_decoded.reset();
    const std::string error = ZarvoImageFile::open(path, &m_fd, &m_size);
    m_readFailed = !error.empty();
    if (m_readFailed) return error;
    return scan();
}

std::string ZarvoImage::save(const std::string& path, bool replace) const {
    return save(path, replace, nullptr);
}

std::string ZarvoImage::save(const std::string& path, bool replace, Step* step) const {
    const std::string directory = ZarvoImageFile::directoryOf(path);
    const ZarvoImageFile::StopRequests stops;
    if (!stops.failure().empty()) return stops.failure();
    ZarvoImageFile::sweepTemporaries(directory);
    std::string temporary, error;
    ZarvoImageFile::Descriptor copy;
    error = ZarvoImageFile::makeCopy(m_fd.get(), m_path, m_size, directory, &copy, &temporary);
    if (!error.empty()) return error;
    // Until the temporary file has its name or is gone, so that no other
    // save takes it for one whose writer is gone.
    const ZarvoImageFile::Descriptor held = ZarvoImageFile::hold(copy.get());

    error = fill(copy.get(), temporary);
    if (error.empty() && stops.pending()) error = ZarvoImageFile::StopRequests::what();
    bool stepped = false;
    if (error.empty() && step) {
        error = step->before(copy.get(), temporary);
        stepped = error.empty();
    }
    const bool closed = copy.close();
    if (error.empty() && !closed) error = failure("cannot write", temporary);
    if (error.empty() && stops.pending()) error = ZarvoImageFile::StopRequests::what();
    if (error.empty()) {
        error = step ? step->place(temporary, path, replace)
                     : ZarvoImageFile::place(temporary, path, replace);
    }
    if (!error.empty()) {
        ZarvoImageFile::remove(temporary);
        if (stepped) step->undo();
    }
    return error;
}

std::string ZarvoImage::Step::place(const std::string& temporary, const std::string& path,
                                    bool replace) {
    return ZarvoImageFile::place(temporary, path, replace);
}

// The new area and, in a signed file, the new hashes of the pages it is on:
// a page's hash is of the template's bytes with the area written over them.
std::string ZarvoImage::changes(std::vector<Change>* changes) const {
    changes->push_back({m_area, m_areaBytes});
    if (!m_codeSigned) return "";
    const std::uint64_t size = m_hashes.pageSize;
    const std::uint64_t end =
        std::min<std::uint64_t>(m_area + ZarvoData::AreaSize, m_hashes.codeLimit);
    for (std::uint64_t page = m_area / size; page * size < end; ++page) {
        const std::uint64_t start = page * size;
        std::string bytes(static_cast<std::size_t>(std::min(size, m_hashes.codeLimit - start)),
                          '\0');
        if (readAt(m_fd.get(), &bytes[0], bytes.size(), start) !=
            static_cast<long long>(bytes.size())) {
            return failure("cannot read", m_path);
        }
        for (std::uint64_t at = std::max(start, m_area);
             at < std::min(start + bytes.size(), m_area + ZarvoData::AreaSize); ++at) {
            bytes[at - start] = m_areaBytes[at - m_area];
        }
        const std::uint64_t slot = m_hashes.at + page * 32;
        // A hash the area itself would cover is one this file cannot have.
        if (slot < m_area + ZarvoData::AreaSize && slot + 32 > m_area) {
            return quoted(m_path) + ": its page hashes and its description area overlap";
        }
        changes->push_back({slot, ZarvoSha256::digest(bytes)});
    }
    return "";
}

std::string ZarvoImage::fill(int fd, const std::string& temporary) const {
    std::vector<Change> wanted;
    std::string error = changes(&wanted);
    if (!error.empty()) return error;
    for (const Change& change : wanted) {
        if (!ZarvoImageFile::writeAt(fd, change.bytes.data(), change.bytes.size(), change.at))
            return failure("cannot write", temporary);
    }
    error = ZarvoImageFile::commit(fd, temporary);
    return error.empty() ? check(fd, temporary, wanted) : error;
}

// The written file must hold exactly the template's bytes, but for the changes.
std::string ZarvoImage::check(int fd, const std::string& temporary,
                              const std::vector<Change>& changes) const {
    const long long length = ZarvoImageFile::sizeOf(fd);
    if (length < 0) return failure("cannot read", temporary);
    if (static_cast<std::uint64_t>(length) != m_size)
        return quoted(temporary) + ": reads back wrong";
    std::string expected(PieceSize, '\0'), written(PieceSize, '\0');
    for (std::uint64_t offset = 0; offset < m_size;) {
        const std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(PieceSize, m_size - offset));
        if (readAt(m_fd.get(), &expected[0], size, offset) != static_cast<long long>(size)) {
            return failure("cannot read", m_path);
        }
        if (readAt(fd, &written[0], size, offset) != static_cast<long long>(size)) {
            return failure("cannot read", temporary);
        }
        // The part of each change that falls in this piece.
        for (const Change& change : changes) {
            const std::uint64_t first = std::max(offset, change.at);
            const std::uint64_t last = std::min(offset + size, change.at + change.bytes.size());
            for (std::uint64_t at = first; at < last; ++at)
                expected[at - offset] = change.bytes[at - change.at];
        }
        if (expected.compare(0, size, written, 0, size) != 0)
            return quoted(temporary) + ": reads back wrong";
        offset += size;
    }
    return "";
}
