#pragma once

// Which bytes of a program file its loader maps into memory: only there can
// a launcher's description area be, so bytes appended to a file or kept in
// its headers can neither add an area nor hide one. Every offset, size and
// count is checked against the file before it is used.

#include <cstdint>
#include <string>
#include <vector>

#include "zarvocallback.h"

namespace ZarvoMapped {

// The half-open file range [first, last).
struct Range {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

// The mapped ranges of the ELF, PE or 64-bit Mach-O file that is `size` bytes
// long and whose first bytes are `head`, sorted, without overlaps and inside
// the file; `read(offset, length, &bytes)` reads more of it. False for a file
// of another kind, or one whose headers do not fit in it.
bool ranges(const std::string& head, std::uint64_t size,
            ZarvoLib::Callback<bool(std::uint64_t, std::size_t, std::string*)> read,
            std::vector<Range>* ranges);

// Where the section named `name` (`machOName` in a Mach-O file's __TEXT
// segment) of the ELF, PE or 64-bit Mach-O file that is `size` bytes long
// begins, as the file's section table has it, and how many of its bytes are
// in the file; false where the file has no such section in the file.
bool section(const std::string& head, std::uint64_t size,
             ZarvoLib::Callback<bool(std::uint64_t, std::size_t, std::string*)> read,
             const std::string& name, const std::string& machOName, Range* found);

// The subsystem in the PE header among `head`, the first bytes of a file:
// Gui (2) or Console (3); 0 for a file that is no PE program or whose
// header is not in `head`.
enum Subsystem : unsigned { NoSubsystem = 0, Gui = 2, Console = 3 };
unsigned peSubsystem(const std::string& head);

// The system and CPU that the program whose first bytes are `head` runs on,
// for the user ("an ELF program for x86-64, 64-bit little-endian"): two
// programs of one text run on the same machines. "" for a file of no format
// this reads (a script, a universal Mach-O file, a truncated header).
std::string machine(const std::string& head);

}  // namespace ZarvoMapped
