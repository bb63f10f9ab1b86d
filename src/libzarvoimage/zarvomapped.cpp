#include "zarvomapped.h"

#include <algorithm>
#include <initializer_list>

#include "zarvobytes.h"
#include "zarvomacho.h"

namespace {

using Read = ZarvoLib::Callback<bool(std::uint64_t, std::size_t, std::string*)>;

using ZarvoBytes::number;

// The table of `count` entries of `entrySize` bytes at `offset`, or false
// when it is not wholly in the file.
bool readTable(Read read, std::uint64_t size, std::uint64_t offset, std::uint64_t count,
               std::uint64_t entrySize, std::string* table) {
    // Dividing the room left, rather than multiplying, keeps a huge `count` from overflowing: with
    // 100 bytes left and entries of 40, 2 entries pass and 3 do not.
    if (offset > size || count > (size - offset) / std::max<std::uint64_t>(entrySize, 1)) {
        return false;
    }
    return read(offset, static_cast<std::size_t>(count * entrySize), table);
}

void add(std::vector<ZarvoMapped::Range>* ranges, std::uint64_t offset, std::uint64_t length,
         std::uint64_t size) {
    if (offset >= size || length == 0) return;
    // Clipping the length before adding it avoids overflow: offset 900 and length 300 in a file of
    // 1000 bytes give [900, 1000).
    ranges->push_back({offset, offset + std::min(length, size - offset)});
}

// Whether `head` begins an ELF file whose header is all there, and its class
// (64-bit: `wide`) and byte order.
bool elfClass(const std::string& head, bool* wide, bool* big) {
    if (head.size() < 52 || head.compare(0, 4,
                                         "\x7f"
                                         "ELF") != 0)
        return false;
    *wide = head[4] == 2;
    *big = head[5] == 2;
    return (head[4] == 1 || *wide) && (head[5] == 1 || *big) && (!*wide || head.size() >= 64);
}

// The PT_LOAD segments' file ranges: what the program loader maps.
bool elf(const std::string& head, std::uint64_t size, Read read,
         std::vector<ZarvoMapped::Range>* ranges) {
    bool wide = false, big = false;
    if (!elfClass(head, &wide, &big)) return false;
    const std::size_t word = wide ? 8 : 4;
    const std::uint64_t table = number(head, wide ? 32 : 28, word, big);
    const std::uint64_t entrySize = number(head, wide ? 54 : 42, 2, big);
    const std::uint64_t count = number(head, wide ? 56 : 44, 2, big);
    // p_type, p_offset and p_filesz, where each class keeps them.
    const std::size_t offsetAt = wide ? 8 : 4, sizeAt = wide ? 32 : 16;
    std::string entries;
    if (entrySize < sizeAt + word || !readTable(read, size, table, count, entrySize, &entries)) {
        return false;
    }
    constexpr std::uint64_t Load = 1;
    for (std::size_t at = 0; at < entries.size(); at += static_cast<std::size_t>(entrySize)) {
        if (number(entries, at, 4, big) != Load) continue;
        add(ranges, number(entries, at + offsetAt, word, big),
            number(entries, at + sizeAt, word, big), size);
    }
    return true;
}

// The size of one entry of a PE section table.
constexpr std::uint64_t SectionSize = 40;

// The PE section table of the file whose first bytes are `head`.
bool peSections(const std::string& head, std::uint64_t size, Read read, std::string* sections) {
    if (head.size() < 64 || head.compare(0, 2, "MZ") != 0) return false;
    const std::uint64_t signature = number(head, 60, 4, false);
    std::string header;
    if (!readTable(read, size, signature, 1, 24, &header) ||
        header.compare(0, 4, std::string("PE\0\0", 4)) != 0) {
        return false;
    }
    const std::uint64_t count = number(header, 6, 2, false);
    const std::uint64_t optional = number(header, 20, 2, false);
    return readTable(read, size, signature + 24 + optional, count, SectionSize, sections);
}

// Each section's raw data, as far as it is part of the loaded image.
bool pe(const std::string& head, std::uint64_t size, Read read,
        std::vector<ZarvoMapped::Range>* ranges) {
    std::string sections;
    if (!peSections(head, size, read, &sections)) return false;
    for (std::size_t at = 0; at < sections.size(); at += SectionSize) {
        const std::uint64_t inMemory = number(sections, at + 8, 4, false);
        const std::uint64_t raw = number(sections, at + 16, 4, false);
        add(ranges, number(sections, at + 20, 4, false), std::min(raw, inMemory), size);
    }
    return true;
}

// The ELF section named `name`, as the section table and the table of
// section names have it.
bool elfSection(const std::string& head, std::uint64_t size, Read read, const std::string& name,
                ZarvoMapped::Range* found) {
    bool wide = false, big = false;
    if (!elfClass(head, &wide, &big)) return false;
    const std::size_t word = wide ? 8 : 4;
    const std::uint64_t table = number(head, wide ? 40 : 32, word, big);
    const std::uint64_t entrySize = number(head, wide ? 58 : 46, 2, big);
    const std::uint64_t count = number(head, wide ? 60 : 48, 2, big);
    const std::uint64_t names = number(head, wide ? 62 : 50, 2, big);
    // sh_name, sh_offset and sh_size, where each class keeps them.
    const std::size_t offsetAt = wide ? 24 : 16, sizeAt = wide ? 32 : 20;
    std::string entries;
    if (table == 0 || entrySize < sizeAt + word || names >= count ||
        !readTable(read, size, table, count, entrySize, &entries)) {
        return false;
    }
    const auto field = [&](std::uint64_t index, std::size_t at, std::size_t width) {
        return number(entries, static_cast<std::size_t>(index * entrySize) + at, width, big);
    };
    const std::uint64_t namesAt = field(names, offsetAt, word);
    const std::uint64_t namesSize = field(names, sizeAt, word);
    std::string text;
    if (!readTable(read, size, namesAt, namesSize, 1, &text)) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = field(i, 0, 4);
        if (at >= text.size() || text.compare(static_cast<std::size_t>(at), name.size() + 1,
                                              name.c_str(), name.size() + 1) != 0) {
            continue;
        }
        found->first = field(i, offsetAt, word);
        const std::uint64_t length = field(i, sizeAt, word);
        found->last = found->first + length;
        return found->first <= size && length <= size - found->first;
    }
    return false;
}

// The PE section named `name` (eight bytes, padded with zeros), as far as
// its raw data is part of the loaded image.
bool peSection(const std::string& head, std::uint64_t size, Read read, const std::string& name,
               ZarvoMapped::Range* found) {
    std::string sections;
    if (name.size() > 8 || !peSections(head, size, read, &sections)) return false;
    const std::string wanted = name + std::string(8 - name.size(), '\0');
    for (std::size_t at = 0; at < sections.size(); at += SectionSize) {
        if (sections.compare(at, 8, wanted) != 0) continue;
        const std::uint64_t length =
            std::min(number(sections, at + 16, 4, false), number(sections, at + 8, 4, false));
        found->first = number(sections, at + 20, 4, false);
        found->last = found->first + length;
        return found->first <= size && length <= size - found->first;
    }
    return false;
}

}  // namespace

bool ZarvoMapped::section(const std::string& head, std::uint64_t size, Read read,
                          const std::string& name, const std::string& machOName, Range* found) {
    std::uint64_t offset = 0, length = 0;
    if (ZarvoMachO::textSection(head, size, machOName, &offset, &length)) {
        *found = {offset, offset + length};
        return true;
    }
    return elfSection(head, size, read, name, found) || peSection(head, size, read, name, found);
}

namespace {

struct CpuName {
    std::uint64_t number;
    const char* name;
};

std::string cpuName(std::initializer_list<CpuName> names, std::uint64_t number) {
    for (const CpuName& cpu : names) {
        if (cpu.number == number) return cpu.name;
    }
    return "machine " + std::to_string(number);
}

}  // namespace

std::string ZarvoMapped::machine(const std::string& head) {
    if (head.size() >= 20 &&
        head.compare(0, 4,
                     "\x7f"
                     "ELF") == 0 &&
        (head[4] == 1 || head[4] == 2) && (head[5] == 1 || head[5] == 2)) {
        const bool big = head[5] == 2;
        const std::string cpu = cpuName({{2, "SPARC"},
                                         {3, "x86"},
                                         {8, "MIPS"},
                                         {20, "PowerPC"},
                                         {21, "PowerPC 64"},
                                         {22, "s390"},
                                         {40, "Arm"},
                                         {43, "SPARC V9"},
                                         {62, "x86-64"},
                                         {183, "arm64"},
                                         {243, "RISC-V"},
                                         {258, "LoongArch"}},
                                        number(head, 18, 2, big));
        return "an ELF program for " + cpu + ", " + (head[4] == 2 ? "64" : "32") + "-bit " +
               (big ? "big" : "little") + "-endian";
    }
    if (head.size() >= 64 && head.compare(0, 2, "MZ") == 0) {
        const std::uint64_t signature = number(head, 60, 4, false);
        if (signature > head.size() - 6 ||
            head.compare(static_cast<std::size_t>(signature), 4, std::string("PE\0\0", 4)) != 0)
            return "";
        return "a Windows program for " +
               cpuName({{0x14c, "x86"}, {0x1c4, "Arm"}, {0x8664, "x86-64"}, {0xaa64, "arm64"}},
                       number(head, static_cast<std::size_t>(signature) + 4, 2, false));
    }
    if (head.size() >= 8 && (head.compare(0, 4, "\xcf\xfa\xed\xfe") == 0 ||
                             head.compare(0, 4, "\xce\xfa\xed\xfe") == 0)) {
        return "a macOS program for " +
               cpuName({{7, "x86"}, {12, "Arm"}, {0x1000007, "x86-64"}, {0x100000c, "arm64"}},
                       number(head, 4, 4, false));
    }
    return "";
}

unsigned ZarvoMapped::peSubsystem(const std::string& head) {
    if (head.size() < 64 || head.compare(0, 2, "MZ") != 0) return NoSubsystem;
    // The optional header follows the signature and the file header; its
    // subsystem field sits at the same place in PE32 and PE32+.
    const std::uint64_t at = number(head, 60, 4, false) + 24 + 68;
    // `at - 92` is the signature's offset again. The size check comes first because compare()
    // throws for a position past the end.
    if (at + 2 > head.size() ||
        head.compare(static_cast<std::size_t>(at - 92), 4, std::string("PE\0\0", 4)) != 0) {
        return NoSubsystem;
    }
    return static_cast<unsigned>(number(head, static_cast<std::size_t>(at), 2, false));
}

bool ZarvoMapped::ranges(const std::string& head, std::uint64_t size, Read read,
                         std::vector<Range>* ranges) {
    ranges->clear();
    std::uint64_t first = 0, last = 0;
    if (ZarvoMachO::textSegment(head, size, &first, &last)) {
        add(ranges, first, last - first, size);
    } else if (!elf(head, size, read, ranges) && !pe(head, size, read, ranges)) {
        return false;
    }
    std::sort(ranges->begin(), ranges->end(),
              [](const Range& a, const Range& b) { return a.first < b.first; });
    std::vector<Range> merged;
    for (const Range& range : *ranges) {
        // Ranges that touch are joined too, and max() keeps the longer end when one lies inside
        // another: [0, 300) and [100, 200) stay [0, 300).
        if (!merged.empty() && range.first <= merged.back().last) {
            merged.back().last = std::max(merged.back().last, range.last);
        } else {
            merged.push_back(range);
        }
    }
    *ranges = std::move(merged);
    return true;
}
