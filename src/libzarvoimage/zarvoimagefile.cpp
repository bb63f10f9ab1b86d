#include "zarvoimagefile.h"

#include <string>

#include "zarvofile.h"
#include "zarvopath.h"

namespace {

using ZarvoFile::failure;
using ZarvoFile::quoted;
using ZarvoFile::readAt;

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
    if (!directory.empty()) return directory;
    // A name without a separator is in the current directory; one whose only
    // separator is its first character is in the root.
    return file.is_absolute() ? "/" : ".";
}
