/*
 * Reads, closes and sizes files through POSIX calls, where errno is also the system's last error,
 * so systemFailure is just failure.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "zarvofile.h"

long long ZarvoFile::readAt(int fd, char* data, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        // End of file: the count returned falls short of size, and is 0 for an offset at or past
        // the end.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

bool ZarvoFile::close(int fd) { return ::close(fd) == 0; }

long long ZarvoFile::sizeOf(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

std::string ZarvoFile::systemFailure(const std::string& what, const std::string& path) {
    return failure(what, path);
}
