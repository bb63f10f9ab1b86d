// Making a launcher copy on macOS: a clone of the template where the file
// system can (APFS), copied through memory where not.
#include <fcntl.h>
#include <stdio.h>
#include <sys/clonefile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "zarvoimagefile.h"

std::string ZarvoImageFile::makeCopy(int source, const std::string& sourcePath, std::uint64_t size,
                                     const std::string& directory, Descriptor* copy,
                                     std::string* temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string error = temporaryName(directory, temporary);
        if (!error.empty()) return error;
        if (::fclonefileat(source, AT_FDCWD, temporary->c_str(), 0) != 0) {
            if (errno == EEXIST) continue;
            break;  // no clones here: a copy instead
        }
        *copy = Descriptor(::open(temporary->c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (copy->valid() && takeHold(copy->get())) return "";
        if (copy->valid()) {
            copy->reset();  // a sweep has it, and removes it
            continue;
        }
        const std::string failed = failure("cannot write", *temporary);
        ::unlink(temporary->c_str());
        return failed;
    }
    const std::string error = newTemporary(directory, copy, temporary);
    if (!error.empty()) return error;
    return finishCopy(source, sourcePath, 0, size, copy, *temporary);
}

int ZarvoImageFile::exchange(const std::string& a, const std::string& b) {
    return ::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0 ? 0 : errno;
}

bool ZarvoImageFile::randomBytes(unsigned char* data, std::size_t size) {
    ::arc4random_buf(data, size);
    return true;
}
