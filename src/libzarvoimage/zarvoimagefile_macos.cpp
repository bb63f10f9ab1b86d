// Making a launcher copy on macOS: a clone of the template where the file
// system can (APFS), copied through memory where not.
#include <fcntl.h>
#include <stdio.h>
#include <sys/clonefile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "zarvoimagefile.h"

ZarvoImageFile::Descriptor ZarvoImageFile::makeCopy(int source, const std::string& sourcePath,
                                                    std::uint64_t size,
                                                    const std::string& directory,
                                                    std::string* temporary, std::string* error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!temporaryName(directory, temporary, error)) return Descriptor();
        if (::fclonefileat(source, AT_FDCWD, temporary->c_str(), 0) != 0) {
            if (errno == EEXIST) continue;
            break;  // no clones here: a copy instead
        }
        Descriptor fd(::open(temporary->c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (fd.valid() && takeHold(fd.get())) return fd;
        if (fd.valid()) continue;  // a sweep has it, and removes it
        *error = failure("cannot write", *temporary);
        ::unlink(temporary->c_str());
        return fd;
    }
    Descriptor fd = newTemporary(directory, temporary, error);
    if (!fd.valid()) return fd;
    return finishCopy(source, sourcePath, 0, size, std::move(fd), *temporary, error);
}

int ZarvoImageFile::exchange(const std::string& a, const std::string& b) {
    return ::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0 ? 0 : errno;
}

bool ZarvoImageFile::randomBytes(unsigned char* data, std::size_t size) {
    ::arc4random_buf(data, size);
    return true;
}
