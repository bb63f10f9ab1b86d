/*
 * Reads a launcher's executable file, finds the one fixed-size area that holds its description,
 * and writes copies of the file with another description in that area. load() opens the file and
 * scan() runs both scanners over it piece by piece; setText() changes only the area bytes in
 * memory. save() copies the loaded file to a temporary, has fill() write the changes and check()
 * compare the result, then puts it in place. The descriptor from load() stays open throughout,
 * since save() reads the original again through it. Errors come back as text, and an empty string
 * means success.
 */
#include "zarvoimage.h"

#include <algorithm>

#include "zarvofile.h"
#include "zarvoimagefile.h"
#include "zarvomacho.h"
#include "zarvopath.h"
#include "zarvosha256.h"

namespace {

using ZarvoFile::failure;
using ZarvoFile::quoted;
using ZarvoFile::readAt;

// 1 MiB, the unit of scanning, checking and copying. It also bounds the head that scan() hands to
// the Mach-O code.
constexpr std::size_t PieceSize = std::size_t{1} << 20;

// The same bytes as ZarvoData::TextStart; the two must stay equal, or producers would look for a
// text that launchers do not run.
const std::string& areaStart() {
    static const std::string Start = "{\"app\":";
    return Start;
}

// The end of the area starting at `at`, or npos when the bytes there are no area.
std::size_t areaEnd(const std::string& bytes, std::size_t at) {
    const std::size_t end = at + ZarvoData::AreaSize;
    if (end > bytes.size()) return std::string::npos;
    const std::size_t zero = bytes.find('\0', at);
    // This also covers a missing zero byte, because npos is larger than any end. The longest text
    // that passes is 2047 bytes.
    if (zero >= end) return std::string::npos;
    const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(zero);
    const auto last = bytes.begin() + static_cast<std::ptrdiff_t>(end);
    // The zero padding is what tells an area from the same few letters elsewhere, such as a string
    // constant with other data after it.
    if (std::any_of(first, last, [](char c) { return c != '\0'; })) return std::string::npos;
    return end;
}

}  // namespace

// m_window holds the bytes still undecided, m_offset is the file position of its first byte, and
// m_next is the file position where the search resumes. Pieces must be fed in file order without
// gaps, or the reported positions would be wrong.
void ZarvoAreaScanner::feed(const char* data, std::size_t size) {
    m_window.append(data, size);
    scan(false);
}

void ZarvoAreaScanner::finish() { scan(true); }

void ZarvoAreaScanner::scan(bool atEnd) {
    for (;;) {
        const std::size_t at = m_window.find(areaStart(), m_next - m_offset);
        if (at == std::string::npos) {
            // Only the last few bytes can still begin an area start.
            const std::size_t keep = std::min(m_window.size(), areaStart().size() - 1);
            // The start is 7 bytes long, so 6 are kept: a first piece of 1048576 bytes without a
            // match leaves m_offset at 1048570. A start split between two pieces is thus still
            // found.
            const std::size_t drop = m_window.size() - keep;
            m_window.erase(0, drop);
            m_offset += drop;
            m_next = std::max(m_next, m_offset);
            return;
        }
        // A start whose 2048 bytes are not all here is held back whole and tried again after the
        // next feed(). At the end of the file no more can come, so areaEnd() gets to reject it.
        if (at + ZarvoData::AreaSize > m_window.size() && !atEnd) {
            m_window.erase(0, at);  // the rest of this one has yet to come
            m_offset += at;
            m_next = m_offset;
            return;
        }
        const std::size_t end = areaEnd(m_window, at);
        if (end != std::string::npos) m_areas.push_back(m_offset + at);
        // After an area the search resumes behind it, so a description that contains the start
        // text again, say in an argument, counts once. After a rejected start it moves on by one
        // byte only, because a real area may begin within the 2048 bytes just examined.
        m_next = m_offset + (end != std::string::npos ? end : at + 1);
    }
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
        const std::size_t zero = m_window.find('\0', at);
        // The limit is inclusive: with a longest text of 256, exactly 256 bytes without a zero
        // still wait, as the zero may come next, while 257 are given up.
        if (zero == std::string::npos && !atEnd && m_window.size() - at <= m_longest) {
            m_window.erase(0, at);  // its end has yet to come
            return;
        }
        if (zero != std::string::npos && zero - at <= m_longest) {
            m_texts.push_back(m_window.substr(at, zero - at));
        }
        // The loop goes on past both accepted and rejected starts, so that a second marker is seen
        // and scan() of the image can refuse the file.
        from = at + 1;
    }
    // Only the last few bytes can still begin a start.
    m_window.erase(0, m_window.size() - std::min(m_window.size(), m_start.size() - 1));
}

const std::string& ZarvoImage::markerStart() {
    static const std::string Start = "zarvo-members: ";
    return Start;
}

namespace {

// The added spaces make only whole words match: "args" is found in "app args env", but "arg" is
// not.
bool listed(const std::string& list, const std::string& word) {
    return (" " + list + " ").find(" " + word + " ") != std::string::npos;
}

}  // namespace

bool ZarvoImage::reads(const std::string& member) const { return listed(m_members, member); }

bool ZarvoImage::performs(const std::string& name) const {
    // The ops test is needed because m_operations gets a default list even for a launcher whose
    // members do not include ops.
    return reads("ops") && listed(m_operations, name);
}

std::vector<std::size_t> ZarvoImage::findAreas(const std::string& bytes) {
    ZarvoAreaScanner scanner;
    scanner.feed(bytes.data(), bytes.size());
    scanner.finish();
    return std::vector<std::size_t>(scanner.areas().begin(), scanner.areas().end());
}

// Returns why a text is refused and then leaves the current area as it was. Nothing reaches a file
// before save().
std::string ZarvoImage::setText(const std::string& text) {
    // The limit is 2047 so that at least one zero byte ends the text.
    if (text.size() >= ZarvoData::AreaSize) {
        return "description is " + std::to_string(text.size()) + " bytes; the limit is " +
               std::to_string(ZarvoData::AreaSize - 1);
    }
    if (text.compare(0, areaStart().size(), areaStart()) != 0) {
        return "description must begin with " + areaStart() + " to be found again";
    }
    if (text.find('\0') != std::string::npos) return "description holds a zero byte";
    // Filling up to the full 2048 bytes wipes what a longer earlier text left behind and gives
    // areaEnd() the zeros it demands: a text of 100 bytes gets 1948 of them.
    m_areaBytes = text + std::string(ZarvoData::AreaSize - text.size(), '\0');
    return "";
}

std::string ZarvoImage::text() const { return m_areaBytes.substr(0, m_areaBytes.find('\0')); }

// Unlike the methods that return an error text, this throws the JSON library's exceptions when the
// area's text does not decode.
ZarvoData ZarvoImage::data() const {
    return ZarvoData(std::vector<char>(m_areaBytes.begin(), m_areaBytes.end()));
}

// Finds the one area and the member marker in the loaded file.
std::string ZarvoImage::scan() {
    if (m_size > MaxSize) {
        return quoted(m_path) + ": " + std::to_string(m_size) +
               " bytes is more than a launcher can be (at most " + std::to_string(MaxSize) + ")";
    }
    // The object can be loaded again, so the findings of an earlier file are cleared first.
    m_forWindows = false;
    m_codeSigned = false;
    m_signatureProblem.clear();
    std::string head;  // the first piece, for the file's headers
    ZarvoAreaScanner scanner;
    ZarvoTextScanner markers(markerStart(), 256);
    std::string piece(PieceSize, '\0');
    for (std::uint64_t offset = 0;;) {
        const long long n = readAt(m_fd, &piece[0], piece.size(), offset);
        if (n < 0) return failure("cannot read", m_path);
        if (n == 0) break;
        if (offset == 0) head.assign(piece, 0, static_cast<std::size_t>(n));
        scanner.feed(piece.data(), static_cast<std::size_t>(n));
        markers.feed(piece.data(), static_cast<std::size_t>(n));
        // Advances by what was read, not by the piece size, since a read may return less. The
        // scanners join text that is split between two reads.
        offset += static_cast<std::uint64_t>(n);
    }
    scanner.finish();
    markers.finish();
    m_forWindows = head.compare(0, 2, "MZ") == 0;
    if (head.size() >= 4 && (head.compare(0, 4, "\xca\xfe\xba\xbe") == 0 ||
                             head.compare(0, 4, "\xbe\xba\xfe\xca") == 0)) {
        return quoted(m_path) +
               ": a universal file holds a launcher for each CPU: take one with lipo -thin";
    }
    const auto readMore = [&](std::uint64_t offset, std::size_t size, std::string* bytes) {
        bytes->assign(size, '\0');
        return readAt(m_fd, &(*bytes)[0], size, offset) == static_cast<long long>(size);
    };
    // A signature problem is recorded rather than returned, so the scan goes on to the area and
    // the members.
    m_signatureProblem = ZarvoMachO::pageHashes(head, m_size, readMore, &m_hashes, &m_codeSigned);
    if (m_codeSigned && m_signatureProblem.empty() && !ZarvoSha256::available()) {
        m_signatureProblem = "this producer was built without a SHA-256 library to renew it";
    }
    // In a Mach-O file the area is where the loader maps read-only data: a
    // text elsewhere (appended, in the signature) is no area.
    std::vector<std::uint64_t> areas = scanner.areas();
    std::uint64_t first = 0, last = 0;
    if (ZarvoMachO::textSegment(head, m_size, &first, &last)) {
        areas.erase(std::remove_if(areas.begin(), areas.end(),
                                   [&](std::uint64_t at) {
                                       // The whole area must lie inside the segment. With last at
                                       // 10000, an area at 7952 just fits and one at 8000 is
                                       // dropped. Testing at > last first keeps the unsigned
                                       // subtraction from wrapping.
                                       return at < first || at > last ||
                                              last - at < ZarvoData::AreaSize;
                                   }),
                    areas.end());
    }
    if (areas.size() != 1) {
        return quoted(m_path) + ": found " + std::to_string(areas.size()) +
               " description areas, expected exactly one (is it a launcher?)";
    }
    if (markers.texts().size() > 1) {
        return quoted(m_path) + ": found " + std::to_string(markers.texts().size()) +
               " member markers, expected one at most";
    }
    // A launcher from before the marker reads the first three members only,
    // one from before the list of operations the first nine.
    m_members =
        markers.texts().empty() ? "app args env" : markers.texts()[0].substr(markerStart().size());
    static const std::string Operations = "; operations: ";
    // From "app args env ops; operations: set unset" this makes the operations "set unset" and the
    // members "app args env ops". m_operations must be cut out before m_members is shortened.
    // Without a list, split is npos and the members stay whole.
    const std::size_t split = m_members.find(Operations);
    m_operations = split == std::string::npos
                       ? "set default unset prefix suffix chdir argv0 add append"
                       : m_members.substr(split + Operations.size());
    m_members = m_members.substr(0, split);
    m_area = areas.front();
    m_areaBytes.assign(ZarvoData::AreaSize, '\0');
    // The scanner reports only positions, so the area's bytes are read from the file once more.
    if (readAt(m_fd, &m_areaBytes[0], ZarvoData::AreaSize, m_area) !=
        static_cast<long long>(ZarvoData::AreaSize)) {
        return failure("cannot read", m_path);
    }
    return "";
}

ZarvoImage::~ZarvoImage() {
    if (m_fd >= 0) ZarvoImageFile::close(m_fd);
}

std::string ZarvoImage::load(const std::string& path) {
    if (m_fd >= 0) ZarvoImageFile::close(m_fd);
    m_path = path;
    const ZarvoImageFile::Opened file = ZarvoImageFile::open(path);
    // Stored before the error is looked at, so that m_fd no longer names the descriptor closed
    // above and the destructor cannot close that one twice.
    m_fd = file.fd;
    if (!file.error.empty()) return file.error;
    m_size = file.size;
    return scan();
}

// The target path is handed only to place(), after the temporary has been written, compared and
// closed, so an earlier failure leaves an existing file there alone.
std::string ZarvoImage::save(const std::string& path, bool replace) const {
    const std::string directory = ZarvoImageFile::directoryOf(path);
    const ZarvoImageFile::StopRequests stops;
    std::string temporary, error;
    const int fd = ZarvoImageFile::makeCopy(m_fd, m_path, m_size, directory, &temporary, &error);
    if (fd < 0) return error;

    error = fill(fd, temporary);
    // The descriptor is closed even when fill() failed, and the first error is the one reported. A
    // pending stop request becomes an ordinary error too, so it takes the same way out and the
    // temporary is removed.
    const bool closed = ZarvoFile::close(fd);
    if (error.empty() && !closed) error = failure("cannot write", temporary);
    if (error.empty() && stops.pending()) error = ZarvoImageFile::StopRequests::what();
    if (error.empty()) error = ZarvoImageFile::place(temporary, path, replace);
    if (!error.empty()) ZarvoImageFile::remove(temporary);
    return error;
}

// The new area and, in a signed file, the new hashes of the pages it is on:
// a page's hash is of the template's bytes with the area written over them.
std::string ZarvoImage::changes(std::vector<Change>* changes) const {
    changes->push_back({m_area, m_areaBytes});
    if (!m_codeSigned) return "";
    const std::uint64_t size = m_hashes.pageSize;
    // Bytes at or beyond codeLimit have no page hash, so the loop stops there.
    const std::uint64_t end =
        std::min<std::uint64_t>(m_area + ZarvoData::AreaSize, m_hashes.codeLimit);
    // With pages of 4096 bytes and an area at 8000, which ends at 10048, pages 1 and 2 are hashed
    // again. Page 1 takes the area's first 192 bytes and page 2 the other 1856.
    for (std::uint64_t page = m_area / size; page * size < end; ++page) {
        const std::uint64_t start = page * size;
        // The last page may be short: with a codeLimit of 10000, page 2 begins at 8192 and only
        // 1808 bytes are hashed.
        std::string bytes(static_cast<std::size_t>(std::min(size, m_hashes.codeLimit - start)),
                          '\0');
        if (readAt(m_fd, &bytes[0], bytes.size(), start) != static_cast<long long>(bytes.size())) {
            return failure("cannot read", m_path);
        }
        for (std::uint64_t at = std::max(start, m_area);
             at < std::min(start + bytes.size(), m_area + ZarvoData::AreaSize); ++at) {
            bytes[at - start] = m_areaBytes[at - m_area];
        }
        // Hashes lie one after another by page number, 32 bytes for each SHA-256 digest.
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
    // All changes are worked out before the first write, so an error in the hashes leaves the copy
    // unmodified.
    std::string error = changes(&wanted);
    if (!error.empty()) return error;
    for (const Change& change : wanted) {
        if (!ZarvoFile::writeAt(fd, change.bytes.data(), change.bytes.size(), change.at))
            return failure("cannot write", temporary);
    }
    error = ZarvoImageFile::commit(fd, temporary);
    return error.empty() ? check(fd, temporary, wanted) : error;
}

// The written file must hold exactly the template's bytes, but for the changes.
std::string ZarvoImage::check(int fd, const std::string& temporary,
                              const std::vector<Change>& changes) const {
    const long long length = ZarvoFile::sizeOf(fd);
    if (length < 0) return failure("cannot read", temporary);
    // Changes overwrite bytes and never add any, so the length must be the original's. Testing it
    // first also catches extra bytes, which the loop below would not reach.
    if (static_cast<std::uint64_t>(length) != m_size)
        return quoted(temporary) + ": reads back wrong";
    std::string expected(PieceSize, '\0'), written(PieceSize, '\0');
    for (std::uint64_t offset = 0; offset < m_size;) {
        const std::size_t size =
            static_cast<std::size_t>(std::min<std::uint64_t>(PieceSize, m_size - offset));
        if (readAt(m_fd, &expected[0], size, offset) != static_cast<long long>(size)) {
            return failure("cannot read", m_path);
        }
        if (readAt(fd, &written[0], size, offset) != static_cast<long long>(size)) {
            return failure("cannot read", temporary);
        }
        // The part of each change that falls in this piece.
        for (const Change& change : changes) {
            // A change can straddle two pieces: 2048 bytes at 1048000 put 576 into the first piece
            // and 1472 into the second. For a change outside this piece, first is not below last
            // and nothing is copied.
            const std::uint64_t first = std::max(offset, change.at);
            const std::uint64_t last = std::min(offset + size, change.at + change.bytes.size());
            for (std::uint64_t at = first; at < last; ++at)
                expected[at - offset] = change.bytes[at - change.at];
        }
        // Only size bytes count, since after a short last piece both buffers still hold bytes of
        // the piece before.
        if (expected.compare(0, size, written, 0, size) != 0)
            return quoted(temporary) + ": reads back wrong";
        offset += size;
    }
    return "";
}

// Continues a copy whose first done bytes are already in the target; 0 copies from the beginning.
// Source and target use the same offsets.
std::string ZarvoImageFile::copyThroughMemory(int source, const std::string& sourcePath, int target,
                                              const std::string& targetPath, std::uint64_t done,
                                              std::uint64_t size) {
    std::string piece(PieceSize, '\0');
    while (done < size) {
        const long long n = readAt(source, &piece[0], piece.size(), done);
        // Reading nothing before size is reached means that the source has become shorter; errno
        // says nothing about that, so the message is built without it.
        if (n <= 0) {
            return n < 0 ? failure("cannot read", sourcePath) : quoted(sourcePath) + ": shrank";
        }
        if (!ZarvoFile::writeAt(target, piece.data(), static_cast<std::size_t>(n), done)) {
            return failure("cannot write", targetPath);
        }
        done += static_cast<std::uint64_t>(n);
    }
    return "";
}

std::string ZarvoImageFile::directoryOf(const std::string& path) {
    const ZarvoPath file(path);
    const std::string directory = file.parent_path().string();
    // "out/launcher" gives "out". An empty parent alone does not say whether the path was
    // relative, so is_absolute() decides between the two remaining cases.
    if (!directory.empty()) return directory;
    // No separator: here; only the first one: the root.
    return file.is_absolute() ? "/" : ".";
}
