#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "zarvolib.h"
#include "zarvoversion.h"

int ZarvoLib::openLogFile(const std::string& path, const char** refusal) {
    // It holds command lines and variable values: for its owner's eyes only.
    // The open follows no link and waits for nothing, so that a name another
    // user planted in a home that root runs with (sudo -E) leads nowhere.
    int fd = ::open(path.c_str(),
                    O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW,
                    0600);
    if (fd < 0 && errno == ELOOP) *refusal = NotOwnLogFile;
    if (fd < 0) return -1;
    // Only a regular file of this user's, with no other name, takes the log,
    // as ssh judges ~/.ssh: a device, a FIFO or another user's file is never
    // written, and a second name could stand anywhere.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_nlink != 1) {
        ::close(fd);
        *refusal = NotOwnLogFile;
        return -1;
    }
    if (fd <= STDERR_FILENO) {
        // The caller left a standard descriptor closed; the target must find it so.
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int error = errno;
        ::close(fd);
        errno = error;
        if (moved < 0) return -1;
        fd = moved;
    }
    return fd;
}

bool ZarvoLib::writeAll(int fd, const char* data, std::size_t size, long long offset) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = offset < 0
                              ? ::write(fd, data + done, size - done)
                              : ::pwrite(fd, data + done, size - done,
                                         static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string ZarvoLib::errorText(unsigned long error) {
    return std::strerror(static_cast<int>(error));
}

const std::string& ZarvoLib::versionText() {
    static const std::string Version = ZARVO_VERSION;
    return Version;
}
