#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zarvodata.h"
#include "zarvomacho.h"

// A launcher file and the one area in it that holds its description. Making
// a launcher for another target is: load a launcher, set a new text, save it
// under another name. Only the area is held in memory: the rest is read from
// the loaded file in pieces, or shared with it where the file system can.
class ZarvoImage {
public:
    // Far more than any launcher; a larger file is refused before it is read.
    static constexpr std::uint64_t MaxSize = std::uint64_t{256} << 20;

    // Start offsets of the description areas in `bytes`, leftmost first. An
    // area is a text that begins {"app":, its zero byte, and zero bytes to the
    // end of the ZarvoData::AreaSize bytes; areas never overlap, so a description that mentions
    // {"app": in a string is not taken for a second area.
    static std::vector<std::size_t> findAreas(const std::string& bytes);

    ZarvoImage() = default;
    ~ZarvoImage();
    ZarvoImage(const ZarvoImage&) = delete;
    ZarvoImage& operator=(const ZarvoImage&) = delete;

    // Each returns "" on success, otherwise one line naming what failed.
    std::string load(const std::string& path);
    std::string setText(const std::string& text);
    // Writes under a temporary name beside `path`, checks the copy, makes it
    // executable and only then puts it in place: a failure, or a SIGINT,
    // SIGTERM or SIGHUP meanwhile, leaves `path` as it was and nothing beside
    // it. Without `replace`, an existing `path` is never overwritten.
    std::string save(const std::string& path, bool replace) const;

    // Reading the area back.
    std::string text() const;
    ZarvoData data() const;  // throws the JSON library's exceptions

    const std::string& path() const { return m_path; }
    // Whether the loaded launcher is a Windows program (a PE file), whose
    // command line and variables follow Windows' rules wherever it is shown.
    bool forWindows() const { return m_forWindows; }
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
    std::string scan();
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
    int m_fd = -1;  // the loaded file, which a save copies or clones
    std::uint64_t m_size = 0;
    std::uint64_t m_area = 0;
    std::string m_areaBytes;   // the area as it is to be saved, all its bytes
    std::string m_members;     // the marker's members, " "-separated
    std::string m_operations;  // and its operations
    bool m_forWindows = false;
    bool m_codeSigned = false;
    ZarvoMachO::PageHashes m_hashes;
    std::string m_signatureProblem;
};

// Finds the zero-terminated texts that begin with `start`, in bytes that come
// in pieces; a text longer than `longest` bytes, or unterminated, is none.
class ZarvoTextScanner {
public:
    ZarvoTextScanner(std::string start, std::size_t longest)
        : m_start(std::move(start)), m_longest(longest) {}
    void feed(const char* data, std::size_t size);
    void finish() { scan(true); }
    const std::vector<std::string>& texts() const { return m_texts; }

private:
    void scan(bool atEnd);

    const std::string m_start;
    const std::size_t m_longest;
    std::string m_window;
    std::vector<std::string> m_texts;
};

// Finds description areas in bytes that come in pieces, holding no more than
// a piece and an area, as ZarvoImage::findAreas does for bytes in one piece.
class ZarvoAreaScanner {
public:
    void feed(const char* data, std::size_t size);
    // No more bytes: an area that begins but does not end is none.
    void finish();
    const std::vector<std::uint64_t>& areas() const { return m_areas; }

private:
    void scan(bool atEnd);

    std::string m_window;
    std::uint64_t m_offset = 0;  // where m_window begins in the whole
    std::uint64_t m_next = 0;    // where the search goes on
    std::vector<std::uint64_t> m_areas;
};
