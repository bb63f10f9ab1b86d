// Reading launcher files and writing copies of them, atomically, sharing the
// file system's blocks with the template where it can.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "zarvofile.h"
#include "zarvoimage.h"
#include "zarvopath.h"

namespace {

using ZarvoFile::failure;
using ZarvoFile::readAt;
using ZarvoFile::writeAt;

// Closes on every path out, so no error return leaks the descriptor.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

mode_t executableMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0777 & ~mask;
}

// Shares `length` bytes at `offset` of `source` (0: to its end) with the
// same place of `target`, where the file system can.
bool cloneRange(int source, int target, std::uint64_t offset, std::uint64_t length) {
    file_clone_range range{};
    range.src_fd = source;
    range.src_offset = offset;
    range.src_length = length;
    range.dest_offset = offset;
    return ::ioctl(target, FICLONERANGE, &range) == 0;
}

// Holds SIGINT, SIGTERM and SIGHUP back while a save has a temporary file, so
// that one of them ends the process only once the file is gone.
class StopRequests {
public:
    StopRequests() {
        sigemptyset(&m_requests);
        for (const int signal : Signals) sigaddset(&m_requests, signal);
        ::sigprocmask(SIG_BLOCK, &m_requests, &m_callerMask);
    }
    ~StopRequests() { ::sigprocmask(SIG_SETMASK, &m_callerMask, nullptr); }
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // Whether one came that will end the process once it is let through.
    bool pending() const {
        sigset_t pending;
        if (::sigpending(&pending) != 0) return false;
        for (const int signal : Signals) {
            struct sigaction action {};
            if (sigismember(&m_callerMask, signal) == 0 && sigismember(&pending, signal) == 1 &&
                ::sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
                return true;
            }
        }
        return false;
    }

private:
    static constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};
    sigset_t m_requests;
    sigset_t m_callerMask;
};

std::string directoryOf(const std::string& path) {
    if (path.find('/') == std::string::npos) return ".";
    const std::string directory = ZarvoPath(path).parent_path().string();
    return directory.empty() ? "/" : directory;
}

// The last step of a save: the checked temporary file takes the name `path`.
std::string place(const std::string& temporary, const std::string& path, bool replace) {
    if (replace) {
        return ::rename(temporary.c_str(), path.c_str()) == 0 ? "" : failure("cannot create", path);
    }
    // link() fails on an existing name, so the no-replace case has no race.
    if (::link(temporary.c_str(), path.c_str()) != 0) return failure("cannot create", path);
    ::unlink(temporary.c_str());
    return "";
}

}  // namespace

ZarvoImage::~ZarvoImage() {
    if (m_fd >= 0) ::close(m_fd);
}

std::string ZarvoImage::load(const std::string& path) {
    if (m_fd >= 0) ::close(m_fd);
    m_path = path;
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) return failure("cannot open", path);
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) return failure("cannot read", path);
    if (!S_ISREG(info.st_mode)) return "cannot read '" + path + "': not a regular file";
    m_size = static_cast<std::uint64_t>(info.st_size);
    return scan();
}

std::string ZarvoImage::copyWhole(int fd, const std::string& temporary) const {
    // Files that cannot share blocks are copied in the kernel, or else through memory.
    std::uint64_t done = 0;
    while (done < m_size) {
        loff_t in = static_cast<loff_t>(done), out = static_cast<loff_t>(done);
        const ssize_t n = ::copy_file_range(m_fd, &in, fd, &out, m_size - done, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::uint64_t>(n);
    }
    return copyFrom(fd, temporary, done);
}

std::string ZarvoImage::fill(int fd, const std::string& temporary) const {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return failure("cannot write", temporary);
    const std::uint64_t block =
        info.st_blksize > 0 ? static_cast<std::uint64_t>(info.st_blksize) : 4096;
    // Every block but those holding the area is shared with the template; those
    // are written fresh, so that no block is copied on a later write.
    const std::uint64_t head = m_area / block * block;
    const std::uint64_t tail = std::min(m_size, (m_area + AreaSize + block - 1) / block * block);
    std::string middle(tail - head, '\0');
    if (readAt(m_fd, &middle[0], middle.size(), head) != static_cast<long long>(middle.size())) {
        return failure("cannot read", m_path);
    }
    std::copy(m_areaBytes.begin(), m_areaBytes.end(), middle.begin() + (m_area - head));
    if ((head == 0 || cloneRange(m_fd, fd, 0, head)) &&
        writeAt(fd, middle.data(), middle.size(), head) &&
        (tail == m_size || cloneRange(m_fd, fd, tail, 0))) {
        return "";
    }

    // Else the whole file, shared or copied, and the area written over it.
    if (::ftruncate(fd, 0) != 0) return failure("cannot write", temporary);
    if (::ioctl(fd, FICLONE, m_fd) != 0) {
        const std::string error = copyWhole(fd, temporary);
        if (!error.empty()) return error;
    }
    return writeArea(fd, temporary);
}

std::string ZarvoImage::finish(int fd, const std::string& temporary) const {
    if (::fchmod(fd, executableMode()) != 0) return failure("cannot chmod", temporary);
    if (::fsync(fd) != 0) return failure("cannot write", temporary);
    return check(fd, temporary);
}

std::string ZarvoImage::save(const std::string& path, bool replace) const {
    const std::string directory = directoryOf(path);
    // Short and of one length, so that any name the directory takes can be saved.
    std::string temporary = (ZarvoPath(directory) / ZarvoPath(".zarvoXXXXXX")).string();
    const StopRequests stops;
    FileDescriptor file{::mkostemp(&temporary[0], O_CLOEXEC)};
    if (file.fd < 0) return failure("cannot write in", directory);

    std::string error = fill(file.fd, temporary);
    if (error.empty()) error = finish(file.fd, temporary);
    const int closed = ::close(file.fd);
    file.fd = -1;
    if (error.empty() && closed != 0) error = failure("cannot write", temporary);
    if (error.empty() && stops.pending()) error = "interrupted by a signal";
    if (error.empty()) error = place(temporary, path, replace);
    if (!error.empty()) ::unlink(temporary.c_str());
    return error;
}
