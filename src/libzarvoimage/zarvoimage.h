#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zarvodata.h"
#include "zarvodescriptor.h"
#include "zarvomacho.h"
#include "zarvomapped.h"

// A launcher file and the one area in it that holds its description. Making
// a launcher for another target is: load a launcher, set a new text, save it
// under another name. Only the area is held in memory: the rest is read from
// the loaded file in pieces, or shared with it where the file system can.
class ZarvoImage {
public:
    // Far more than any launcher; a larger file is refused before it is read.
    static constexpr std::uint64_t MaxSize = std::uint64_t{256} << 20;

    // Where the descriptions are that `bytes`, taken as all mapped, holds,
    // leftmost first: each a text that begins {"app":, has its zero byte
    // within ZarvoData::AreaSize bytes, all of them in `bytes`, and decodes as
    // a launcher decodes its own. The bytes after the zero byte are no part
    // of it.
    static std::vector<std::size_t> findAreas(const std::string& bytes);
    // Whether the text of an area decodes as the launcher decodes its own,
    // told without an exception or a log line.
    static bool decodes(std::string_view text);

    ZarvoImage() = default;
    ~ZarvoImage();
    ZarvoImage(const ZarvoImage&) = delete;
    ZarvoImage& operator=(const ZarvoImage&) = delete;

    // Each returns "" on success, otherwise one line naming what failed.
    std::string load(const std::string& path);
    // Whether the last load failed because the file could not be opened or
    // read, rather than because what it holds is no launcher.
    bool readFailed() const { return m_readFailed; }
    std::string setText(const std::string& text);
    // Writes under a temporary name beside `path`, checks the copy, makes it
    // executable and only then puts it in place: a failure, or a signal
    // meanwhile that ends the process, leaves `path` as it was and nothing
    // beside it. Without `replace`, an existing `path` is never overwritten.
    std::string save(const std::string& path, bool replace) const;

    // What a save does after checking its copy, before putting it in place,
    // with requests to stop still held back; and how that is undone when the
    // copy is not put in place after all.
    class Step {
    public:
        virtual ~Step() = default;
        // "" or what failed; `fd` is the checked copy, `temporary` its name.
        virtual std::string before(int fd, const std::string& temporary) = 0;
        // The last step, which a step that must check what it replaces does
        // its own way: the copy takes the name `path`.
        virtual std::string place(const std::string& temporary, const std::string& path,
                                  bool replace);
        virtual void undo() = 0;
    };
    std::string save(const std::string& path, bool replace, Step* step) const;

    // Reading the area back: all its bytes, its text, its description.
    std::vector<char> area() const {
        return std::vector<char>(m_areaBytes.begin(), m_areaBytes.end());
    }
    std::string text() const;
    ZarvoData data() const;  // throws the JSON library's exceptions

    const std::string& path() const { return m_path; }
    // Whether the loaded launcher is a Windows program (a PE file), whose
    // command line and variables follow Windows' rules wherever it is shown.
    bool forWindows() const { return m_forWindows; }
    // Its PE subsystem (ZarvoMapped::Gui or Console), 0 for another file.
    unsigned subsystem() const { return m_subsystem; }
    // The system and CPU it runs on, as ZarvoMapped::machine tells them.
    const std::string& machine() const { return m_machine; }
    // Whether it is a static glibc program, whose start-up changes the
    // environment of a start with elevated rights (GlibcSecure in the
    // producer): it holds glibc's own text of GLIBC_TUNABLES, outside its area.
    bool glibc() const { return m_glibc; }
    // Whether it is a Mach-O file with a code signature (as every arm64 macOS
    // program has), which a changed byte makes invalid: a save renews its
    // page hashes. "" or why a save cannot.
    bool codeSigned() const { return m_codeSigned; }
    const std::string& signatureProblem() const { return m_signatureProblem; }

    // Whether the loaded launcher reads the description member `member`:
    // what its marker names, or app, args and env for one that has none.
    bool reads(const std::string& member) const;
    // Whether it performs the operation named `name`: what its marker lists
    // after "operations:", or the nine first ones for a launcher that reads
    // "ops" but lists none.
    bool performs(const std::string& name) const;

    // The text that begins a launcher's member marker.
    static const std::string& markerStart();

private:
    // The steps of a load's scan, each returning an error or "".
    struct Findings;
    std::string scan();
    std::string readHeaders(std::string* head, std::vector<ZarvoMapped::Range>* ranges);
    static bool wholeArea(const ZarvoMapped::Range& section,
                          const std::vector<ZarvoMapped::Range>& ranges);
    std::string scanRanges(const std::string& head, const std::vector<ZarvoMapped::Range>& ranges,
                           bool sectioned, Findings* found);
    std::string chooseArea(const ZarvoMapped::Range* section, Findings* found);
    std::string readMarker(Findings* found);
    // Reads `size` bytes at `offset` of the loaded file, none beyond its size.
    bool readMore(std::uint64_t offset, std::size_t size, std::string* bytes) const;
    std::string unreadable(const std::string& error) {
        m_readFailed = true;
        return error;
    }
    // Bytes a save writes over the template's.
    struct Change {
        std::uint64_t at;
        std::string bytes;
    };
    std::string changes(std::vector<Change>* changes) const;
    // The steps of a save between making the copy and putting it in place.
    std::string fill(int fd, const std::string& temporary) const;
    std::string check(int fd, const std::string& temporary,
                      const std::vector<Change>& changes) const;

    std::string m_path;
    bool m_readFailed = false;
    ZarvoImageFile::Descriptor m_fd;  // the loaded file, which a save copies or clones
    std::uint64_t m_size = 0;
    std::uint64_t m_area = 0;
    std::string m_areaBytes;  // the area as it is to be saved, all its bytes
    // What data() decoded of m_areaBytes, which each load and setText clears:
    // create and wrap ask for a description more than once.
    mutable std::optional<ZarvoData> m_decoded;
    std::string m_members;     // the marker's members, " "-separated
    std::string m_operations;  // and its operations
    bool m_forWindows = false;
    unsigned m_subsystem = 0;
    std::string m_machine;
    bool m_glibc = false;
    bool m_codeSigned = false;
    ZarvoMachO::PageHashes m_hashes;
    std::string m_signatureProblem;
};

// Finds the zero-terminated texts that begin with `start`, in bytes that come
// in pieces, holding no more than a piece and a text; a text longer than
// `longest` bytes, or unterminated, is none. Texts may overlap. It keeps the
// first `keep` texts and counts the rest, so that a hostile file full of
// starts costs no memory.
class ZarvoTextScanner {
public:
    struct Found {
        std::uint64_t at;  // counted from the first byte fed, plus `offset`
        std::string text;
    };

    ZarvoTextScanner(std::string start, std::size_t longest, std::uint64_t offset = 0,
                     std::size_t keep = SIZE_MAX)
        : m_start(std::move(start)), m_longest(longest), m_offset(offset), m_keep(keep) {}
    void feed(const char* data, std::size_t size);
    // No more bytes: a text that begins but does not end is none.
    void finish() { scan(true); }
    const std::vector<Found>& texts() const { return m_texts; }
    std::uint64_t count() const { return m_count; }

private:
    void scan(bool atEnd);

    const std::string m_start;
    const std::size_t m_longest;
    std::uint64_t m_offset;  // where m_window begins
    const std::size_t m_keep;
    std::string m_window;
    std::vector<Found> m_texts;
    std::uint64_t m_count = 0;
};

// Finds the description areas in bytes that come in pieces, in one pass, in
// time linear in their size and memory bounded by a piece and an area: texts
// that begin {"app":, end at a zero byte within ZarvoData::AreaSize bytes,
// have the whole area before `end`, and decode as a launcher decodes its own
// (the areas), or do not (the broken ones).
//
// Of the texts that end at one zero byte only one can be whole JSON: the one
// that begins where the match of its last closing brace is, which a walk
// back from the zero byte finds. So each zero byte costs one walk and at most
// one decoding, however many texts begin before it.
class ZarvoAreaScanner {
public:
    // `offset` is what the first byte fed is counted as, `end` where the
    // bytes' mapped range ends. Once `enough` areas are found, more tell the
    // caller nothing: no text is decoded after them, and no more places are kept.
    ZarvoAreaScanner(std::uint64_t offset, std::uint64_t end, std::size_t enough = SIZE_MAX)
        : m_offset(offset), m_end(end), m_enough(enough) {}
    void feed(const char* data, std::size_t size);
    bool enough() const { return m_areas.count >= m_enough; }

    struct Found {
        std::uint64_t count = 0;
        std::vector<std::uint64_t> at;  // the first ones, leftmost first
    };
    const Found& areas() const { return m_areas; }
    const Found& broken() const { return m_broken; }

private:
    void textsEndingAt(std::size_t first, std::size_t zero);
    void add(Found* found, std::uint64_t at) const;

    std::uint64_t m_offset;  // where m_window begins
    const std::uint64_t m_end;
    const std::size_t m_enough;
    std::string m_window;       // what follows the last zero byte, at most a text
    std::size_t m_checked = 0;  // how much of m_window is known to hold no zero byte
    Found m_areas, m_broken;
};
