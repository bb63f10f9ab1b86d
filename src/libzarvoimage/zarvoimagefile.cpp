#include "zarvoimagefile.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "zarvo.h"
#include "zarvolib.h"
#include "zarvopath.h"

namespace {

// A copy goes through memory a piece of this size at a time.
constexpr std::size_t PieceSize = std::size_t{1} << 20;

}  // namespace

std::string ZarvoImageFile::copyThroughMemory(int source, const std::string& sourcePath, int target,
                                              const std::string& targetPath, std::uint64_t done,
                                              std::uint64_t size) {
    std::string piece(PieceSize, '\0');
    while (done < size) {
        const long long n = readAt(source, &piece[0], piece.size(), done);
        if (n <= 0) {
            return n < 0 ? failure("cannot read", sourcePath) : quoted(sourcePath) + ": shrank";
        }
        if (!ZarvoImageFile::writeAt(target, piece.data(), static_cast<std::size_t>(n), done)) {
            return failure("cannot write", targetPath);
        }
        done += static_cast<std::uint64_t>(n);
    }
    return "";
}

namespace {

const char TemporaryStart[] = ".zarvo";
const char TemporaryLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::size_t TemporaryRandom = 6;

}  // namespace

std::string ZarvoImageFile::temporaryName(const std::string& directory, std::string* name) {
    // The system's own source: names that follow from the time or the
    // process are names another process can take first.
    unsigned char random[TemporaryRandom];
    if (!randomBytes(random, sizeof random))
        return failure("no random numbers from the system for a temporary name in", directory);
    std::string file = TemporaryStart;
    for (const unsigned char byte : random)
        file += TemporaryLetters[byte % (sizeof TemporaryLetters - 1)];
    *name = (ZarvoPath(directory) / ZarvoPath(file)).string();
    return "";
}

bool ZarvoImageFile::isTemporaryName(const std::string& name) {
    const std::size_t start = sizeof TemporaryStart - 1;
    return name.size() == start + TemporaryRandom && name.compare(0, start, TemporaryStart) == 0 &&
           name.find_first_not_of(TemporaryLetters, start) == std::string::npos;
}

std::string ZarvoImageFile::directoryOf(const std::string& path) {
    const ZarvoPath file(path);
    const std::string directory = file.parent_path().string();
    if (!directory.empty()) return directory;
    // A name without a separator is in the current directory; one whose only
    // separator is its first character is in the root.
    return file.is_absolute() ? "/" : ".";
}

std::string ZarvoImageFile::failure(const std::string& what, const std::string& path) {
    return what + " " + quoted(path) + ": " + std::strerror(errno);
}

std::string ZarvoImageFile::notRegular(const std::string& what, const std::string& path) {
    return what + " " + quoted(path) + ": not a regular file";
}

std::string ZarvoImageFile::quoted(const std::string& path) { return "'" + path + "'"; }

bool ZarvoImageFile::writeAt(int fd, const char* data, std::size_t size, std::uint64_t offset) {
    return ZarvoLib::writeAll(fd, data, size, static_cast<long long>(offset));
}

bool ZarvoImageFile::sameBytes(int a, int b) {
    std::string one(std::size_t{1} << 20, '\0'), two(one.size(), '\0');
    for (std::uint64_t at = 0;;) {
        const long long n = readAt(a, &one[0], one.size(), at);
        if (n < 0 || readAt(b, &two[0], two.size(), at) != n) return false;
        if (n == 0) return true;
        const std::size_t size = static_cast<std::size_t>(n);
        if (one.compare(0, size, two, 0, size) != 0) return false;
        at += static_cast<std::uint64_t>(n);
    }
}
