// The Unix steps of reading launcher files and writing copies of them, but
// for making the copy, which each system does its own way.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>

#include "zarvoimagefile.h"
#include "zarvopath.h"

namespace {

using ZarvoImageFile::failure;

mode_t executableMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0777 & ~mask;
}

}  // namespace

std::string ZarvoImageFile::open(const std::string& path, Descriptor* fd, std::uint64_t* size) {
    fd->reset();
    // What is no regular file is refused before it is opened: opening a
    // device can act (a watchdog arms, a terminal becomes the controlling one).
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return failure("cannot open", path);
    if (!S_ISREG(named.st_mode)) return notRegular("cannot read", path);
    // Non-blocking, so that a FIFO swapped in meanwhile waits for no writer.
    Descriptor opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!opened.valid()) return failure("cannot open", path);
    struct stat info {};
    if (::fstat(opened.get(), &info) != 0) return failure("cannot read", path);
    if (!S_ISREG(info.st_mode) || info.st_dev != named.st_dev || info.st_ino != named.st_ino)
        return notRegular("cannot read", path);
    *fd = std::move(opened);
    *size = static_cast<std::uint64_t>(info.st_size);
    return "";
}

std::string ZarvoImageFile::newTemporary(const std::string& directory, Descriptor* fd,
                                         std::string* temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string error = temporaryName(directory, temporary);
        if (!error.empty()) return error;
        *fd = Descriptor(
            ::open(temporary->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd->valid() && takeHold(fd->get())) return "";
        if (!fd->valid() && errno != EEXIST) break;
        fd->reset();
    }
    return failure("cannot write in", directory);
}

// A sweep that locked the new file before its writer did removes it; one
// that finds it locked leaves it. So the writer takes the lock and then makes
// sure that the file still has its name, or it makes another. A file system
// without locks has nothing swept either.
bool ZarvoImageFile::takeHold(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK && errno != EINTR;
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_nlink > 0;
}

ZarvoImageFile::Descriptor ZarvoImageFile::hold(int fd) {
    return Descriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

void ZarvoImageFile::sweepTemporaries(const std::string& directory) {
    struct Close {
        void operator()(DIR* entries) const { ::closedir(entries); }
    };
    Descriptor listed(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    const std::unique_ptr<DIR, Close> entries(listed.get() < 0 ? nullptr
                                                               : ::fdopendir(listed.get()));
    if (!entries) return;
    listed.release();  // the directory stream's now
    const int where = ::dirfd(entries.get());
    while (const struct dirent* entry = ::readdir(entries.get())) {
        const std::string name = entry->d_name;
        if (!isTemporaryName(name)) continue;
        struct stat named {
        }, opened{}, still{};
        // A file that has just been given such a name may be another's: an
        // exchange puts the program it replaces there for a moment.
        if (::fstatat(where, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(named.st_mode) || named.st_uid != ::geteuid() ||
            std::time(nullptr) - named.st_ctime < 2)
            continue;
        const Descriptor file(::openat(where, name.c_str(),
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        // Its writer holds the lock for as long as it lives; the name is
        // checked again under the lock, so that only the file locked goes.
        if (file.get() >= 0 && ::fstat(file.get(), &opened) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino && ::flock(file.get(), LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(where, name.c_str(), &still, AT_SYMLINK_NOFOLLOW) == 0 &&
            still.st_dev == opened.st_dev && still.st_ino == opened.st_ino) {
            ::unlinkat(where, name.c_str(), 0);
        }
    }
}

std::string ZarvoImageFile::finishCopy(int source, const std::string& sourcePath,
                                       std::uint64_t done, std::uint64_t size, Descriptor* fd,
                                       const std::string& temporary) {
    const std::string error =
        copyThroughMemory(source, sourcePath, fd->get(), temporary, done, size);
    if (error.empty()) return "";
    fd->reset();
    ::unlink(temporary.c_str());
    return error;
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

// Every signal whose default action ends the process and that can be held
// back. SIGXFSZ is not among them: a save ignores it instead, so that a
// file-size limit is an error of the write that reaches it.
ZarvoImageFile::StopRequests::StopRequests() {
    sigfillset(&m_requests);
    for (const int signal : {SIGKILL, SIGSTOP, SIGCHLD, SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG,
                             SIGWINCH, SIGXFSZ}) {
        sigdelset(&m_requests, signal);
    }
    sigemptyset(&m_callerMask);
    if (::sigprocmask(SIG_BLOCK, &m_requests, &m_callerMask) != 0) {
        m_failure = std::string("cannot hold signals back: ") + std::strerror(errno);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    if (::sigaction(SIGXFSZ, &ignore, &m_fileSizeAction) != 0) {
        m_fileSizeAction = {};
        m_fileSizeAction.sa_handler = SIG_DFL;
        if (m_failure.empty()) {
            m_failure = std::string("cannot ignore SIGXFSZ: ") + std::strerror(errno);
        }
    }
}

ZarvoImageFile::StopRequests::~StopRequests() {
    // What ends the process now must not leave a core file where the
    // temporary one was just removed.
    struct rlimit core {};
    if (pending() && ::getrlimit(RLIMIT_CORE, &core) == 0) {
        core.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &core);
    }
    // Putting back what was taken cannot fail with the values taken.
    ::sigaction(SIGXFSZ, &m_fileSizeAction, nullptr);
    ::sigprocmask(SIG_SETMASK, &m_callerMask, nullptr);
}

bool ZarvoImageFile::StopRequests::pending() const {
    sigset_t pending;
    if (::sigpending(&pending) != 0) return false;
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        if (sigismember(&m_requests, signal) == 1 && sigismember(&m_callerMask, signal) == 0 &&
            sigismember(&pending, signal) == 1 && ::sigaction(signal, nullptr, &action) == 0 &&
            action.sa_handler != SIG_IGN) {
            return true;
        }
    }
    return false;
}

const char* ZarvoImageFile::StopRequests::what() { return "interrupted by a signal"; }

long long ZarvoImageFile::readAt(int fd, char* data, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

long long ZarvoImageFile::sizeOf(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

std::string ZarvoImageFile::systemFailure(const std::string& what, const std::string& path) {
    return failure(what, path);
}
