#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "zarvo.h"
#include "zarvolaunch.h"
#include "zarvolib.h"

extern char** environ;

namespace {

// The "NAME=value" texts this process put into its environment, and the
// array it last pointed environ at. Both stay for the life of the process:
// a caller may still hold what getenv gave for a value since replaced.
struct OwnEnvironment {
    std::vector<std::unique_ptr<char[]>> entries;
    std::vector<char*> array;
};

OwnEnvironment& ownEnvironment() {
    static OwnEnvironment* own = new OwnEnvironment;
    return *own;
}

}  // namespace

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

bool ZarvoLib::isProgram(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string ZarvoLib::getenv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

// The launcher sets its variables itself rather than through the C
// library's setenv, whose allocations were most of a musl launch that sets
// one: musl's allocator maps its first regions then (10,000 instructions and
// four system calls). It does as setenv does, replacing the first entry of
// the name or adding one, and POSIX lets a program point environ at an array
// of its own, which the C library's calls then work on as on theirs.
void ZarvoLib::setenv(const std::string& name, const std::string& value) {
    const std::size_t nameSize = std::strlen(name.c_str());
    if (nameSize == 0 || std::memchr(name.c_str(), '=', nameSize)) return;
    const std::size_t valueSize = std::strlen(value.c_str());
    OwnEnvironment& own = ownEnvironment();
    own.entries.emplace_back(new char[nameSize + 1 + valueSize + 1]);
    char* entry = own.entries.back().get();
    std::memcpy(entry, name.c_str(), nameSize);
    entry[nameSize] = '=';
    std::memcpy(entry + nameSize + 1, value.c_str(), valueSize + 1);

    std::size_t count = 0;
    for (; environ && environ[count]; ++count) {
        if (std::strncmp(environ[count], entry, nameSize + 1) == 0) {
            environ[count] = entry;
            keepFirst(name);
            return;
        }
    }
    std::vector<char*> grown(environ, environ + count);
    grown.push_back(entry);
    grown.push_back(nullptr);
    own.array.swap(grown);
    environ = own.array.data();
}

void ZarvoLib::unsetenv(const std::string& name) { ::unsetenv(name.c_str()); }

// A caller may pass a name twice (env does, a careless execve can), and
// readers differ on which entry counts: shells take the last, getenv the
// first. Once the launch has decided a name, only the first entry stays.
void ZarvoLib::keepFirst(const std::string& name) {
    const std::size_t size = std::strlen(name.c_str());
    bool seen = false;
    std::size_t kept = 0;
    for (std::size_t at = 0; environ && environ[at]; ++at) {
        const bool named =
            std::strncmp(environ[at], name.c_str(), size) == 0 && environ[at][size] == '=';
        if (named && seen) continue;
        seen = seen || named;
        environ[kept++] = environ[at];
    }
    if (environ) environ[kept] = nullptr;
}

std::string ZarvoLib::errorText(unsigned long error) {
    return std::strerror(static_cast<int>(error));
}

ZarvoLib::System ZarvoLib::hostSystem() { return System::Unix; }
