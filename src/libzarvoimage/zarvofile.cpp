/*
 * Words error messages and compares open files, leaving the system calls to ZarvoLib and to the
 * platform's readAt.
 */
#include "zarvofile.h"

#include <cerrno>
#include <cstring>

#include "zarvolib.h"

std::string ZarvoFile::failure(const std::string& what, const std::string& path) {
    return what + " " + quoted(path) + ": " + std::strerror(errno);
}

std::string ZarvoFile::quoted(const std::string& path) { return "'" + path + "'"; }

bool ZarvoFile::writeAt(int fd, const char* data, std::size_t size, std::uint64_t offset) {
    return ZarvoLib::writeAll(fd, data, size, static_cast<long long>(offset));
}

bool ZarvoFile::sameBytes(int a, int b) {
    std::string one(std::size_t{1} << 20, '\0'), two(one.size(), '\0');
    for (std::uint64_t at = 0;;) {
        const long long n = readAt(a, &one[0], one.size(), at);
        // readAt goes on after short reads, so unequal counts mean unequal lengths or a failed
        // read. Two equal files of 1 MiB + 5 bytes give 1048576, 5, then 0 and true.
        if (n < 0 || readAt(b, &two[0], two.size(), at) != n) return false;
        if (n == 0) return true;
        const std::size_t size = static_cast<std::size_t>(n);
        if (one.compare(0, size, two, 0, size) != 0) return false;
        at += static_cast<std::uint64_t>(n);
    }
}
