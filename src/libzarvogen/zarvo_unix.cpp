#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "zarvo.h"
#include "zarvodata.h"
#include "zarvolib.h"
#include "zarvosignals.h"

#ifdef __APPLE__
#include <libproc.h>
#else
#include <sys/auxv.h>
#endif

extern char** environ;

namespace {

constexpr std::size_t PathBufferSize = 4096;

ZarvoPath locateSelf() {
    char buffer[PathBufferSize] = {};
#ifdef __APPLE__
    const int length = proc_pidpath(getpid(), buffer, sizeof buffer);
#else
    // A result that fills the buffer may have been cut off, so it is no path.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length >= static_cast<ssize_t>(sizeof buffer)) return ZarvoPath();
#endif
    if (length <= 0) return ZarvoPath();
    return ZarvoPath(std::string(buffer, static_cast<std::size_t>(length)));
}

ZarvoPath locateSelfOrExit() {
    const ZarvoPath self = locateSelf();
    if (self.string().empty()) {
        ZarvoLog(ZarvoLog::Error).log() << "Failed to locate zarvogen";
        std::exit(1);
    }
    return self;
}

}  // namespace

ZarvoPath ZarvoLib::binaryName() {
    static const ZarvoPath Self = locateSelfOrExit();
    return Self;
}

int ZarvoLib::openLogFile(const std::string& path) {
    // It holds command lines and variable values: for its owner's eyes only.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                    0600);
    if (fd < 0) return -1;
    if (fd <= STDERR_FILENO) {
        // The caller left a standard descriptor closed; the target must find it so.
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int error = errno;
        ::close(fd);
        errno = error;
        if (moved < 0) return -1;
        fd = moved;
    }
    // Non-blocking was for the open only: writes to a FIFO or terminal wait as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void ZarvoLib::writeAll(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

bool ZarvoLib::elevated() {
#ifdef __APPLE__
    return issetugid() != 0;
#else
    return getauxval(AT_SECURE) != 0;
#endif
}

std::string ZarvoLib::getenv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

int ZarvoLib::run(const ZarvoData& data, const std::vector<std::string>& args) {
    std::vector<char*> strings;
    strings.reserve(args.size());
    for (const std::string& arg : args) strings.push_back(const_cast<char*>(arg.c_str()));
    return run(data, strings.data(), strings.data() + strings.size());
}

int ZarvoLib::run(const ZarvoData& data, char* const* first, char* const* last) {
    // Only assignments can move HOME, so without them the home is not even read.
    if (!data.env().empty()) ZarvoLog::fixLocation();
    for (const auto& [name, value] : data.env()) {
        ZarvoLog(ZarvoLog::Debug).log() << "setenv: " << name << "=" << value;
        // A name with '=' or an empty one is refused by the system; the launch goes on.
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    const std::string target = data.appAbs().string();
    std::vector<char*> argv;
    argv.reserve(1 + data.args().size() + static_cast<std::size_t>(last - first) + 1);
    argv.push_back(const_cast<char*>(target.c_str()));
    for (const std::string& arg : data.args()) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.insert(argv.end(), first, last);
    argv.push_back(nullptr);

    {
        ZarvoLog command = ZarvoLog(ZarvoLog::Debug).log() << "Command:" << data.appAbs();
        for (std::size_t i = 0; i + 1 < argv.size(); ++i) command << " " << argv[i];
    }
    // The record is on disk before the target runs, whatever becomes of the launcher.
    ZarvoLog::flush();

    ZarvoSignalGuard signals;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    signals.configure(&attributes);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, target.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        ZarvoLog(ZarvoLog::Error).log() << "Zarvo: posix_spawn: " << std::strerror(error);
        return -1;
    }
    signals.started(pid);

    int status = 0;
    while (waitpid(pid, &status, 0) == -1) {
        // A signal passed on to the target interrupts the wait; the target still runs.
        if (errno == EINTR) continue;
        ZarvoLog(ZarvoLog::Error).log() << "Zarvo: waitpid error";
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return status;
}
