// Making a launcher copy on Linux: its blocks shared with the template where
// the file system can (FICLONE: XFS, Btrfs), copied in the kernel or through
// memory where not.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "zarvoimagefile.h"

namespace {

// Copies in the kernel as far as it will; how far it got.
std::uint64_t copyInKernel(int source, int target, std::uint64_t size) {
    std::uint64_t done = 0;
    while (done < size) {
        loff_t in = static_cast<loff_t>(done), out = static_cast<loff_t>(done);
        const ssize_t n = ::copy_file_range(source, &in, target, &out, size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::uint64_t>(n);
    }
    return done;
}

}  // namespace

std::string ZarvoImageFile::makeCopy(int source, const std::string& sourcePath, std::uint64_t size,
                                     const std::string& directory, Descriptor* copy,
                                     std::string* temporary) {
    const std::string error = newTemporary(directory, copy, temporary);
    if (!error.empty()) return error;
    // Shared blocks where the file system can; a later write to the area
    // gives the copy a block of its own there, and only there.
    if (::ioctl(copy->get(), FICLONE, source) == 0) return "";
    const std::uint64_t done = copyInKernel(source, copy->get(), size);
    return finishCopy(source, sourcePath, done, size, copy, *temporary);
}

// Called directly: musl has no wrapper for renameat2.
int ZarvoImageFile::exchange(const std::string& a, const std::string& b) {
    return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0
               ? 0
               : errno;
}

bool ZarvoImageFile::randomBytes(unsigned char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::getrandom(data + done, size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}
