// Reading and atomically replacing launcher files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zarvoimage.h"
#include "zarvopath.h"

namespace {

std::string failure(const std::string& what, const std::string& path) {
    return what + " '" + path + "': " + std::strerror(errno);
}

// Closes on every path out, so no error return leaks the descriptor.
struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

mode_t executableMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0777 & ~mask;
}

}  // namespace

std::string ZarvoImage::load(const std::string& path) {
    m_path = path;
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return failure("cannot open", path);
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return failure("cannot read", path);
    if (!S_ISREG(info.st_mode)) return "cannot read '" + path + "': not a regular file";

    m_bytes.clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failure("cannot read", path);
        if (n == 0) break;
        m_bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return locate();
}

std::string ZarvoImage::save(const std::string& path, bool replace) const {
    std::string directory = ZarvoPath(path).parent_path().string();
    if (path.find('/') == std::string::npos)
        directory = ".";
    else if (directory.empty())
        directory = "/";
    const std::string name = path.substr(path.rfind('/') + 1);
    std::string temporary = (ZarvoPath(directory) / ZarvoPath("." + name + ".XXXXXX")).string();

    FileDescriptor file{::mkostemp(&temporary[0], O_CLOEXEC)};
    if (file.fd < 0) return failure("cannot write in", directory);

    std::string error;
    if (!writeAll(file.fd, m_bytes))
        error = failure("cannot write", temporary);
    else if (::fchmod(file.fd, executableMode()) != 0)
        error = failure("cannot chmod", temporary);
    else if (::fsync(file.fd) != 0)
        error = failure("cannot write", temporary);
    const int closed = ::close(file.fd);
    file.fd = -1;
    if (error.empty() && closed != 0) error = failure("cannot write", temporary);
    if (error.empty()) error = check(temporary);
    if (error.empty()) {
        // link() fails on an existing name, so the no-replace case has no race.
        const bool placed = replace ? ::rename(temporary.c_str(), path.c_str()) == 0
                                    : ::link(temporary.c_str(), path.c_str()) == 0;
        if (!placed)
            error = failure("cannot create", path);
        else if (replace)
            return "";
    }
    ::unlink(temporary.c_str());
    return error;
}
