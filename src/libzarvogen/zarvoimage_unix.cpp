// The Unix steps of reading launcher files and writing copies of them:
// copies share the file system's blocks with the template where it can.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "zarvofile.h"
#include "zarvoimagefile.h"
#include "zarvopath.h"

namespace {

using ZarvoFile::failure;

constexpr int Requests[] = {SIGINT, SIGTERM, SIGHUP};

mode_t executableMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0777 & ~mask;
}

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

ZarvoImageFile::Opened ZarvoImageFile::open(const std::string& path) {
    Opened file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) {
        file.error = failure("cannot open", path);
        return file;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        file.error = failure("cannot read", path);
    } else if (!S_ISREG(info.st_mode)) {
        file.error = "cannot read '" + path + "': not a regular file";
    }
    file.size = static_cast<std::uint64_t>(info.st_size);
    return file;
}

void ZarvoImageFile::close(int fd) { ::close(fd); }

int ZarvoImageFile::makeCopy(int source, const std::string& sourcePath, std::uint64_t size,
                             const std::string& directory, std::string* temporary,
                             std::string* error) {
    // Short and of one length, so that any name the directory takes can be saved.
    *temporary = (ZarvoPath(directory) / ZarvoPath(".zarvoXXXXXX")).string();
    const int fd = ::mkostemp(&(*temporary)[0], O_CLOEXEC);
    if (fd < 0) {
        *error = failure("cannot write in", directory);
        return -1;
    }
    // Shared blocks where the file system can; a later write to the area
    // gives the copy a block of its own there, and only there.
    if (::ioctl(fd, FICLONE, source) == 0) return fd;
    *error =
        copyThroughMemory(source, sourcePath, fd, *temporary, copyInKernel(source, fd, size), size);
    if (error->empty()) return fd;
    ::close(fd);
    ::unlink(temporary->c_str());
    return -1;
}

std::string ZarvoImageFile::commit(int fd, const std::string& temporary) {
    if (::fchmod(fd, executableMode()) != 0) return failure("cannot chmod", temporary);
    if (::fsync(fd) != 0) return failure("cannot write", temporary);
    return "";
}

std::string ZarvoImageFile::place(const std::string& temporary, const std::string& path,
                                  bool replace) {
    if (replace) {
        return ::rename(temporary.c_str(), path.c_str()) == 0 ? "" : failure("cannot create", path);
    }
    // link() fails on an existing name, so the no-replace case has no race.
    if (::link(temporary.c_str(), path.c_str()) != 0) return failure("cannot create", path);
    ::unlink(temporary.c_str());
    return "";
}

void ZarvoImageFile::remove(const std::string& temporary) { ::unlink(temporary.c_str()); }

ZarvoImageFile::StopRequests::StopRequests() {
    sigemptyset(&m_requests);
    for (const int signal : Requests) sigaddset(&m_requests, signal);
    ::sigprocmask(SIG_BLOCK, &m_requests, &m_callerMask);
}

ZarvoImageFile::StopRequests::~StopRequests() {
    ::sigprocmask(SIG_SETMASK, &m_callerMask, nullptr);
}

bool ZarvoImageFile::StopRequests::pending() const {
    sigset_t pending;
    if (::sigpending(&pending) != 0) return false;
    for (const int signal : Requests) {
        struct sigaction action {};
        if (sigismember(&m_callerMask, signal) == 0 && sigismember(&pending, signal) == 1 &&
            ::sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
            return true;
        }
    }
    return false;
}

const char* ZarvoImageFile::StopRequests::what() { return "interrupted by a signal"; }
