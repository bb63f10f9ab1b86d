/*
 * Reads, closes and sizes files through the C runtime's descriptor calls, whose failures set
 * errno, while systemFailure words GetLastError's code for failed Win32 calls.
 */
#include <io.h>
#include <windows.h>

#include <algorithm>

#include "zarvofile.h"
#include "zarvolib.h"

// One thread reads and writes a launcher file, so a seek and a read make one
// positioned read.
long long ZarvoFile::readAt(int fd, char* data, std::size_t size, std::uint64_t offset) {
    if (::_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) return -1;
    std::size_t done = 0;
    while (done < size) {
        // _read returns its count as an int, so a piece stops at 1 GiB, which an int can hold: a 3
        // GiB read takes at least three rounds.
        const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(size - done, 1u << 30));
        const int n = ::_read(fd, data + done, piece);
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

bool ZarvoFile::close(int fd) { return ::_close(fd) == 0; }

long long ZarvoFile::sizeOf(int fd) { return ::_filelengthi64(fd); }

std::string ZarvoFile::systemFailure(const std::string& what, const std::string& path) {
    return what + " " + quoted(path) + ": " + ZarvoLib::errorText(GetLastError());
}
