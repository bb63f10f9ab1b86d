#include "zarvomacho.h"

#include "zarvobytes.h"

namespace {

std::uint32_t little32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(ZarvoBytes::number(b, at, 4, false));
}

std::uint64_t little64(const std::string& b, std::size_t at) {
    return ZarvoBytes::number(b, at, 8, false);
}

// The signature's blobs are big-endian, whatever the CPU.
std::uint32_t big32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(ZarvoBytes::number(b, at, 4, true));
}

constexpr std::uint32_t MachOMagic = 0xfeedfacf;
constexpr std::uint32_t CodeSignatureCommand = 0x1d;
constexpr std::uint32_t SuperBlobMagic = 0xfade0cc0;
constexpr std::uint32_t CodeDirectoryMagic = 0xfade0c02;
constexpr std::uint32_t CodeDirectorySlot = 0;
constexpr std::uint32_t AlternateCodeDirectories = 0x1000;
constexpr std::uint32_t SignatureSlot = 0x10000;
constexpr std::uint32_t AdHoc = 0x2;
constexpr std::size_t HashSize = 32;
constexpr std::uint8_t Sha256 = 2;
constexpr std::uint32_t MostSignature = 16u << 20;

// Calls `visit(command, at, size)` for each load command of the 64-bit Mach-O
// file whose first bytes are `head`, until one returns true. False when it is
// no such file, or its commands do not fit in `head`.
template <typename Visit>
bool eachCommand(const std::string& head, const Visit& visit) {
    constexpr std::size_t HeaderSize = 32;
    if (head.size() < HeaderSize || little32(head, 0) != MachOMagic) return false;
    const std::uint32_t commands = little32(head, 16);
    // Widened before the sum, so that a huge command size cannot wrap round and pass the check
    // against head.
    const std::uint64_t end = HeaderSize + std::uint64_t{little32(head, 20)};
    if (end > head.size()) return false;
    for (std::size_t at = HeaderSize, i = 0; i < commands && at + 8 <= end; ++i) {
        const std::uint32_t size = little32(head, at + 4);
        // A size of 0 would keep the walk in place. The loop condition has at + 8 <= end, so end -
        // at cannot wrap.
        if (size < 8 || size > end - at) return false;
        if (visit(little32(head, at), at, size)) return true;
        at += size;
    }
    // Also the result when no visit returned true, so the callers here go by their captured
    // variables instead.
    return false;
}

// The CodeDirectory at `at` in the signature `blob` of a file of `size` bytes.
std::string readDirectory(const std::string& blob, std::size_t at, std::uint64_t blobAt,
                          std::uint64_t size, ZarvoMachO::PageHashes* hashes) {
    // magic, length, version, flags, hashOffset, identOffset, nSpecialSlots,
    // nCodeSlots, codeLimit, then one byte each: hashSize, hashType, platform, pageSize.
    constexpr std::size_t Fixed = 44;
    // The offset is compared first, since the subtraction would wrap for one past the end.
    if (at > blob.size() || blob.size() - at < Fixed) return "its code directory is cut off";
    if (big32(blob, at) != CodeDirectoryMagic) return "its code directory is not one";
    const std::uint32_t length = big32(blob, at + 4);
    if (length < Fixed || length > blob.size() - at) return "its code directory is cut off";
    if ((big32(blob, at + 12) & AdHoc) == 0) {
        return "it is signed by an identity, which only its owner can sign again";
    }
    const std::uint32_t hashOffset = big32(blob, at + 16);
    const std::uint32_t slots = big32(blob, at + 28);
    const std::uint32_t codeLimit = big32(blob, at + 32);
    const unsigned hashSize = static_cast<unsigned char>(blob[at + 36]);
    const unsigned hashType = static_cast<unsigned char>(blob[at + 37]);
    const unsigned pageShift = static_cast<unsigned char>(blob[at + 39]);
    if (hashSize != HashSize || hashType != Sha256) return "its pages are not hashed with SHA-256";
    if (pageShift < 12 || pageShift > 16) return "its page size is not one a linker writes";
    const std::uint64_t pageSize = std::uint64_t{1} << pageShift;
    if (codeLimit == 0 || codeLimit > size) return "its signed range is not in the file";
    // Rounded up, as the last page may be partial: with 4096-byte pages, a codeLimit of 10000
    // needs (10000 + 4095) / 4096 = 3 slots.
    if (slots != (codeLimit + pageSize - 1) / pageSize) {
        return "its page count does not match its signed range";
    }
    // Dividing the room left avoids a product that could overflow: 100 bytes after hashOffset hold
    // 100 / 32 = 3 hashes, so 4 slots are refused.
    if (hashOffset > length || (length - hashOffset) / HashSize < slots) {
        return "its page hashes are cut off";
    }
    // hashOffset counts from the code directory, at from the blob and blobAt from the start of the
    // file.
    hashes->at = blobAt + at + hashOffset;
    hashes->count = slots;
    hashes->pageSize = pageSize;
    hashes->codeLimit = codeLimit;
    return "";
}

}  // namespace

// The range is [first, last) in file offsets. Both are written even when the segment runs past
// size, so they count only when the result is true.
bool ZarvoMachO::textSegment(const std::string& head, std::uint64_t size, std::uint64_t* first,
                             std::uint64_t* last) {
    constexpr std::uint32_t Segment = 0x19;
    constexpr std::uint32_t SegmentSize = 72;
    // The name field is 16 zero-padded bytes; comparing all of them keeps longer names that begin
    // with __TEXT from matching.
    const std::string name = std::string("__TEXT", 6) + std::string(10, '\0');
    bool found = false;
    eachCommand(head, [&](std::uint32_t command, std::size_t at, std::uint32_t length) {
        if (command != Segment || length < SegmentSize || head.compare(at + 8, 16, name) != 0) {
            return false;
        }
        const std::uint64_t offset = little64(head, at + 40), bytes = little64(head, at + 48);
        found = offset <= size && bytes <= size - offset;
        *first = offset;
        *last = offset + bytes;
        return true;
    });
    return found;
}

bool ZarvoMachO::textSection(const std::string& head, std::uint64_t size, const std::string& name,
                             std::uint64_t* offset, std::uint64_t* length) {
    constexpr std::uint32_t Segment = 0x19;
    constexpr std::uint32_t SegmentSize = 72, SectionSize = 80;
    const std::string text = std::string("__TEXT", 6) + std::string(10, '\0');
    const std::string wanted = (name + std::string(16, '\0')).substr(0, 16);
    bool found = false;
    eachCommand(head, [&](std::uint32_t command, std::size_t at, std::uint32_t bytes) {
        if (command != Segment || bytes < SegmentSize || head.compare(at + 8, 16, text) != 0) {
            return false;
        }
        const std::uint64_t sections = little32(head, at + 64);
        for (std::uint64_t i = 0; i < sections && SegmentSize + (i + 1) * SectionSize <= bytes;
             ++i) {
            const std::size_t section =
                at + SegmentSize + static_cast<std::size_t>(i) * SectionSize;
            if (head.compare(section, 16, wanted) != 0) continue;
            *offset = little32(head, section + 48);
            *length = little64(head, section + 40);
            found = *offset <= size && *length <= size - *offset;
            return true;
        }
        return true;
    });
    return found;
}

// A file without a signature command gives an empty string with found false, so callers must look
// at both. hashes may already be filled when a later index entry refuses the file.
std::string ZarvoMachO::pageHashes(
    const std::string& head, std::uint64_t size,
    ZarvoLib::Callback<bool(std::uint64_t, std::size_t, std::string*)> read, PageHashes* hashes,
    bool* found) {
    *found = false;
    std::uint64_t offset = 0, length = 0;
    bool cutOff = false;
    eachCommand(head, [&](std::uint32_t command, std::size_t at, std::uint32_t size) {
        if (command != CodeSignatureCommand) return false;
        *found = true;
        // This size is the command's own. eachCommand ensures only 8 bytes, while the two fields
        // read next end at byte 16.
        cutOff = size < 16;
        if (!cutOff) {
            offset = little32(head, at + 8);
            length = little32(head, at + 12);
        }
        return true;
    });
    if (cutOff) return "its code signature command is cut off";
    if (!*found) return "";
    // The first 12 bytes hold the magic, length and count read below, and the minimum keeps
    // blob.size() - 12 from wrapping.
    if (length < 12 || length > MostSignature || offset > size || length > size - offset) {
        return "its code signature is not in the file";
    }
    std::string blob;
    if (!read(offset, static_cast<std::size_t>(length), &blob))
        return "its code signature cannot be read";
    if (big32(blob, 0) != SuperBlobMagic) return "its code signature is not one";
    const std::uint32_t count = big32(blob, 8);
    if (count > (blob.size() - 12) / 8) return "its code signature is cut off";
    std::string directoryError = "it has no code directory";
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t type = big32(blob, 12 + 8 * i);
        const std::uint32_t at = big32(blob, 16 + 8 * i);
        if (type >= AlternateCodeDirectories && type < AlternateCodeDirectories + 5) {
            return "it has a second code directory, which this producer does not renew";
        }
        // A blob of length 8 is just its own magic and length, an empty wrapper that an ad-hoc
        // signature may carry.
        if (type == SignatureSlot && std::uint64_t{at} + 8 <= blob.size() &&
            big32(blob, at + 4) > 8) {
            return "it is signed by an identity, which only its owner can sign again";
        }
        // No return here, so that the entries after this one are still checked.
        if (type == CodeDirectorySlot)
            directoryError = readDirectory(blob, at, offset, size, hashes);
    }
    return directoryError;
}
