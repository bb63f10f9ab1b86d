// Making a launcher copy on macOS: a clone of the template where the file
// system can (APFS), copied through memory where not.
#include <fcntl.h>
#include <stdio.h>
#include <sys/clonefile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "zarvoimagefile.h"

int ZarvoImageFile::makeCopy(int source, const std::string& sourcePath, std::uint64_t size,
                             const std::string& directory, std::string* temporary,
                             std::string* error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!temporaryName(directory, temporary, error)) return -1;
        if (::fclonefileat(source, AT_FDCWD, temporary->c_str(), 0) != 0) {
            if (errno == EEXIST) continue;
            break;  // no clones here: a copy instead
        }
        const int fd = ::open(temporary->c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && takeHold(fd)) return fd;
        if (fd >= 0) {
            ::close(fd);  // a sweep has it, and removes it
            continue;
        }
        *error = failure("cannot write", *temporary);
        ::unlink(temporary->c_str());
        return -1;
    }
    const int fd = newTemporary(directory, temporary, error);
    return fd < 0 ? -1 : finishCopy(source, sourcePath, 0, size, fd, *temporary, error);
}

int ZarvoImageFile::exchange(const std::string& a, const std::string& b) {
    return ::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0 ? 0 : errno;
}

bool ZarvoImageFile::randomBytes(unsigned char* data, std::size_t size) {
    ::arc4random_buf(data, size);
    return true;
}
