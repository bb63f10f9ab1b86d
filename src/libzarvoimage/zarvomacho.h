#pragma once

// What the producer reads of a Mach-O launcher: where its code signature
// keeps the hash of each page, so that a changed description can carry new
// ones. The file may come from anywhere: every offset, size and count is
// checked against the file and against each other before it is used.

#include <cstdint>
#include <string>

#include "zarvocallback.h"

namespace ZarvoMachO {

// The SHA-256 hashes of a file's code pages, in its CodeDirectory.
struct PageHashes {
    std::uint64_t at = 0;         // where the first page's hash is, in the file
    std::uint32_t count = 0;      // how many pages are hashed
    std::uint64_t pageSize = 0;   // from the CodeDirectory: 4 KiB or 16 KiB, as the linker chose
    std::uint64_t codeLimit = 0;  // the hashed bytes end here; the last page may be short
};

// The file range that the __TEXT segment of the 64-bit Mach-O file whose
// first bytes are `head` maps, where a launcher's description area is; false
// for a file that is no such Mach-O file or has none in its first bytes.
bool textSegment(const std::string& head, std::uint64_t size, std::uint64_t* first,
                 std::uint64_t* last);

// Where the section `name` of the __TEXT segment of the 64-bit Mach-O file
// whose first bytes are `head` begins, and how long it is; false where it has
// none, or none that lies in the file.
bool textSection(const std::string& head, std::uint64_t size, const std::string& name,
                 std::uint64_t* offset, std::uint64_t* length);

// Reads the code signature of the 64-bit Mach-O file whose first bytes are
// `head` and which is `size` bytes long; `read(offset, length, &bytes)` reads
// more of it. "" with `*found` false for a file without one, "" with the
// hashes for one that can be renewed, else why it cannot.
std::string pageHashes(const std::string& head, std::uint64_t size,
                       ZarvoLib::Callback<bool(std::uint64_t, std::size_t, std::string*)> read,
                       PageHashes* hashes, bool* found);

}  // namespace ZarvoMachO
