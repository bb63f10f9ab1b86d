// Moving a program aside on Unix: a hard link beside it, or a checked copy
// where the file system or its rules refuse one. Each step checks that it
// acts on the file that was judged, and the launcher takes the program's
// place by an exchange of names where the system has one, so that a program
// replaced meanwhile (another wrap, an install) is never lost.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#ifdef __linux__
#include <sys/xattr.h>
#endif

#include "access.h"
#include "escape.h"
#include "wrap.h"
#include "zarvoimagefile.h"

namespace {

using ZarvoImageFile::failure;

using ZarvoImageFile::directoryOf;

std::string identityOf(const struct stat& info) {
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// Copies `program` to a new file in its directory, as `mode`, and reads it
// back: the copy's name, or "" with the error.
std::string checkedCopy(const std::string& program, unsigned mode, std::string* error) {
    std::string copy;
    const int out = ZarvoImageFile::newTemporary(directoryOf(program), &copy, error);
    if (out < 0) return "";
    const int in = ::open(program.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    const long long size = in >= 0 ? ZarvoImageFile::sizeOf(in) : -1;
    bool same = size >= 0 &&
                ZarvoImageFile::copyThroughMemory(in, program, out, copy, 0,
                                                  static_cast<std::uint64_t>(size))
                    .empty() &&
                ZarvoImageFile::sameBytes(in, out) && ::fchmod(out, mode) == 0 && ::fsync(out) == 0;
    if (!same) *error = failure("cannot copy", program);
    if (in >= 0) ::close(in);
    if (!ZarvoImageFile::close(out) && same) {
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
          m_found(std::move(found)),
          m_wrapped(std::move(wrapped)),
          m_move(move),
          m_replace(replace) {}

    std::string before(int fd, const std::string& temporary) override {
        std::string error = keepAccess(fd, temporary);
        if (!error.empty() || !m_move) return error;
        return m_replace ? replaceWrapped() : makeWrapped();
    }

    std::string place(const std::string& temporary, const std::string& path, bool) override {
        const int swapped = ZarvoImageFile::exchange(temporary, path);
        if (swapped == 0) {
            // The temporary name now holds what PROGRAM was; it must be the
            // file judged, or the exchange is taken back.
            if (WrapFiles::same(temporary, m_found)) {
                ::unlink(temporary.c_str());
                return "";
            }
            ZarvoImageFile::exchange(temporary, path);
            return WrapFiles::changed(m_program);
        }
        if (swapped != EINVAL && swapped != ENOSYS && swapped != ENOTSUP) {
            errno = swapped;
            return failure("cannot create", path);
        }
        // Without an exchange the step checks the program again just before the rename.
        if (!WrapFiles::same(path, m_found)) return WrapFiles::changed(m_program);
        return ZarvoImageFile::place(temporary, path, true);
    }

    // Undo removes only what a first wrap made. A replacement has already
    // taken the old original's name, and the program itself still stands
    // under its own name, so nothing is lost.
    void undo() override {
        if (m_made) ::unlink(m_wrapped.c_str());
    }

private:
    // The owner first: a change of owner may clear mode bits. The access
    // list last: it sets the group bits of the mode to its mask.
    std::string keepAccess(int fd, const std::string& temporary) {
        const uid_t owner = static_cast<uid_t>(m_found.owner);
        const gid_t group = static_cast<gid_t>(m_found.group);
        if (::geteuid() == 0) {
            if (::fchown(fd, owner, group) != 0) return failure("cannot chown", temporary);
        } else if (::fchown(fd, static_cast<uid_t>(-1), group) != 0 && groupWidens()) {
            // The caller may not give the launcher the program's group, and
            // the group it gets instead would gain rights that others lack.
            return failure("cannot keep the group of", m_program);
        }
        if (::fchmod(fd, m_found.mode) != 0) return failure("cannot chmod", temporary);
        if (const int error = AccessList::write(fd, m_found.access)) {
            errno = error;
            return failure("cannot copy the access control list of", m_program);
        }
        return "";
    }

    bool groupWidens() const {
        const unsigned group = m_found.mode >> 3 & 7, others = m_found.mode & 7;
        return (group & ~others) != 0;
    }

    // A first wrap: PROGRAM's second name is `wrapped`, which no file may have.
    std::string makeWrapped() {
        if (::linkat(AT_FDCWD, m_program.c_str(), AT_FDCWD, m_wrapped.c_str(), 0) == 0) {
            if (WrapFiles::same(m_wrapped, m_found)) {
                m_made = true;
                return "";
            }
            ::unlink(m_wrapped.c_str());
            return WrapFiles::changed(m_program);
        }
        if (errno == EEXIST) return failure("cannot create", m_wrapped);
        std::string error;
        const std::string copy = checkedCopy(m_program, m_found.mode, &error);
        if (copy.empty()) return error;
        struct stat info {};
        if (!WrapFiles::same(m_program, m_found)) {
            ::unlink(copy.c_str());
            return WrapFiles::changed(m_program);
        }
        if (::lstat(m_wrapped.c_str(), &info) == 0) {
            ::unlink(copy.c_str());
            errno = EEXIST;
            return failure("cannot create", m_wrapped);
        }
        if (::rename(copy.c_str(), m_wrapped.c_str()) != 0) {
            error = failure("cannot create", m_wrapped);
            ::unlink(copy.c_str());
            return error;
        }
        m_made = true;
        return "";
    }

    // An upgrade: the new PROGRAM takes the place of the old original.
    std::string replaceWrapped() {
        std::string error;
        // A name another file took meanwhile fails the link, and a copy is made instead.
        std::string aside = ZarvoImageFile::temporaryName(ZarvoImageFile::directoryOf(m_wrapped));
        if (::linkat(AT_FDCWD, m_program.c_str(), AT_FDCWD, aside.c_str(), 0) == 0) {
            if (!WrapFiles::same(aside, m_found)) {
                ::unlink(aside.c_str());
                return WrapFiles::changed(m_program);
            }
        } else {
            aside = checkedCopy(m_program, m_found.mode, &error);
            if (aside.empty()) return error;
            if (!WrapFiles::same(m_program, m_found)) {
                ::unlink(aside.c_str());
                return WrapFiles::changed(m_program);
            }
        }
        if (::rename(aside.c_str(), m_wrapped.c_str()) != 0) {
            error = failure("cannot create", m_wrapped);
            ::unlink(aside.c_str());
            return error;
        }
        // rename() leaves both names when they are links to one file, as
        // after two wraps of the program ran at once, so the temporary one
        // is removed here.
        ::unlink(aside.c_str());
        return "";
    }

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
    struct stat name {};
    if (::stat(program.c_str(), &info) != 0 || ::lstat(program.c_str(), &name) != 0)
        return failure("cannot wrap", program);
    if (!S_ISREG(info.st_mode))
        return "cannot wrap " + ZarvoImageFile::quoted(program) + ": not a regular file";
    // Its launcher would run with the same rights and a relative target, which it refuses to start.
    bool privileged = (info.st_mode & (S_ISUID | S_ISGID)) != 0;
#ifdef __linux__
    privileged = privileged || ::getxattr(program.c_str(), "security.capability", nullptr, 0) >= 0;
#endif
    if (privileged) {
        return "cannot wrap " + ZarvoImageFile::quoted(program) +
               ": it runs with rights of its own (setuid, setgid or file capabilities)";
    }
    if (const int error = AccessList::read(program, &found->access)) {
        errno = error;
        return failure("cannot read the access control list of", program);
    }
    found->mode = info.st_mode & 0777;
    found->owner = info.st_uid;
    found->group = info.st_gid;
    found->identity = identityOf(name);
    return "";
}

bool WrapFiles::same(const std::string& path, const Program& found) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && identityOf(info) == found.identity;
}

std::unique_ptr<ZarvoImage::Step> WrapFiles::setAside(const std::string& program,
                                                      const Program& found,
                                                      const std::string& wrapped, bool move,
                                                      bool replace) {
    return std::make_unique<SetAside>(program, found, wrapped, move, replace);
}
