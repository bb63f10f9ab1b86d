// Moving a program aside on Unix: a hard link beside it, or a checked copy
// where the file system or its rules refuse one.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#ifdef __linux__
#include <sys/xattr.h>
#endif

#include "escape.h"
#include "wrap.h"
#include "zarvofile.h"
#include "zarvoimagefile.h"

namespace {

using ZarvoFile::failure;

using ZarvoImageFile::directoryOf;

// Copies `program` to a new file in its directory, as `mode`, and reads it
// back: the copy's name, or "" with the error.
std::string checkedCopy(const std::string& program, unsigned mode, std::string* error) {
    std::string copy;
    const int out = ZarvoImageFile::newTemporary(directoryOf(program), &copy, error);
    if (out < 0) return "";
    const int in = ::open(program.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    std::string piece(1 << 20, '\0'), back(1 << 20, '\0');
    bool same = in >= 0;
    long long n = 0;
    for (std::uint64_t at = 0; same && (n = ZarvoFile::readAt(in, &piece[0], piece.size(), at)) > 0;
         at += static_cast<std::uint64_t>(n)) {
        const std::size_t size = static_cast<std::size_t>(n);
        same = ZarvoFile::writeAt(out, piece.data(), size, at) &&
               ZarvoFile::readAt(out, &back[0], size, at) == n &&
               piece.compare(0, size, back, 0, size) == 0;
    }
    same = same && n == 0 && ::fchmod(out, mode) == 0 && ::fsync(out) == 0;
    if (!same) *error = failure("cannot copy", program);
    if (in >= 0) ::close(in);
    if (!ZarvoFile::close(out) && same) {
        same = false;
        *error = failure("cannot write", copy);
    }
    if (same) return copy;
    ::unlink(copy.c_str());
    return "";
}

class SetAside : public ZarvoImage::Step {
public:
    SetAside(std::string program, WrapFiles::Program found, std::string wrapped, bool move,
             bool replace)
        : m_program(std::move(program)),
          m_found(found),
          m_wrapped(std::move(wrapped)),
          m_move(move),
          m_replace(replace) {}

    std::string before(int fd, const std::string& temporary) override {
        // The owner first: a change of owner may clear mode bits.
        if (::geteuid() == 0 && ::fchown(fd, static_cast<uid_t>(m_found.owner),
                                         static_cast<gid_t>(m_found.group)) != 0) {
            return failure("cannot chown", temporary);
        }
        if (::fchmod(fd, m_found.mode) != 0) return failure("cannot chmod", temporary);
        if (!m_move) return "";
        // A link names the program itself; the program stays where it is.
        std::string aside = m_wrapped;
        if (m_replace) {
            // A name no file has, made and removed again for the link to take.
            std::string error;
            const int made = ZarvoImageFile::newTemporary(directoryOf(m_wrapped), &aside, &error);
            if (made < 0) return error;
            ::close(made);
            ::unlink(aside.c_str());
        }
        if (::linkat(AT_FDCWD, m_program.c_str(), AT_FDCWD, aside.c_str(), 0) != 0) {
            if (errno == EEXIST && !m_replace) return failure("cannot create", m_wrapped);
            std::string error;
            aside = checkedCopy(m_program, m_found.mode, &error);
            if (aside.empty()) return error;
            struct stat info {};
            if (!m_replace && ::lstat(m_wrapped.c_str(), &info) == 0) {
                ::unlink(aside.c_str());
                errno = EEXIST;
                return failure("cannot create", m_wrapped);
            }
        }
        if (aside != m_wrapped && ::rename(aside.c_str(), m_wrapped.c_str()) != 0) {
            const std::string error = failure("cannot create", m_wrapped);
            ::unlink(aside.c_str());
            return error;
        }
        m_made = !m_replace;
        return "";
    }

    // What was there before a replacement is gone, but the program still
    // stands where it was, and that is what counts.
    void undo() override {
        if (m_made) ::unlink(m_wrapped.c_str());
    }

private:
    const std::string m_program;
    const WrapFiles::Program m_found;
    const std::string m_wrapped;
    const bool m_move, m_replace;
    bool m_made = false;
};

}  // namespace

WrapFiles::Names WrapFiles::names(const std::string& program) {
    const std::size_t slash = program.rfind('/');
    const std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
    const std::string target = "." + name + "-wrapped";
    return {slash == std::string::npos ? target : program.substr(0, slash + 1) + target, target};
}

std::string WrapFiles::inspect(const std::string& program, Program* found) {
    struct stat info {};
    if (::stat(program.c_str(), &info) != 0) return failure("cannot wrap", program);
    if (!S_ISREG(info.st_mode))
        return "cannot wrap " + ZarvoFile::quoted(program) + ": not a regular file";
    // Its launcher would run with the same rights and a relative target, which it refuses to start.
    bool privileged = (info.st_mode & (S_ISUID | S_ISGID)) != 0;
#ifdef __linux__
    privileged = privileged || ::getxattr(program.c_str(), "security.capability", nullptr, 0) >= 0;
#endif
    if (privileged) {
        return "cannot wrap " + ZarvoFile::quoted(program) +
               ": it runs with rights of its own (setuid, setgid or file capabilities)";
    }
    found->mode = info.st_mode & 0777;
    found->owner = info.st_uid;
    found->group = info.st_gid;
    return "";
}

std::unique_ptr<ZarvoImage::Step> WrapFiles::setAside(const std::string& program,
                                                      const Program& found,
                                                      const std::string& wrapped, bool move,
                                                      bool replace) {
    return std::make_unique<SetAside>(program, found, wrapped, move, replace);
}
