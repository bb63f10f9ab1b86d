// Moving a program aside on Unix: a hard link beside it, or a checked copy
// where the file system or its rules refuse one. Each step checks that it
// acts on the file that was judged, with the rights it was judged with, and
// the launcher takes the program's place by an exchange of names where the
// system has one, so that a program replaced or changed meanwhile (another
// wrap, an install) is never lost.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include "access.h"
#include "escape.h"
#include "startrules.h"
#include "wrap.h"
#include "zarvoimagefile.h"

namespace {

using ZarvoImageFile::Descriptor;
using ZarvoImageFile::directoryOf;
using ZarvoImageFile::failure;

std::string identityOf(const struct stat& info) {
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// Whether `path` is in a directory of an overlay. Where its layers are on different file
// systems, a file of the lower one keeps reporting the lower one's device
// and inode under its own names, but a new link to it reports the upper
// one's: a link cannot be told from another file there, so a copy is made.
bool onOverlay(const std::string& path) {
#ifdef __linux__
    struct statfs volume {};
    return ::statfs(directoryOf(path).c_str(), &volume) == 0 &&
           volume.f_type == OVERLAYFS_SUPER_MAGIC;
#else
    (void)path;
    return false;
#endif
}

long long nanoseconds(const struct stat& info) {
#ifdef __APPLE__
    return info.st_mtimespec.tv_nsec;
#else
    return info.st_mtim.tv_nsec;
#endif
}

// The rights and content of what `path` resolves to, in one text; false
// where they cannot be read.
bool stateOf(const std::string& path, std::string* state) {
    struct stat info {};
    std::string access;
    if (::stat(path.c_str(), &info) != 0 || AccessList::read(path, &access) != 0) return false;
    *state = std::to_string(info.st_mode & 07777) + " " + std::to_string(info.st_uid) + " " +
             std::to_string(info.st_gid) + " " + std::to_string(info.st_size) + " " +
             std::to_string(info.st_mtime) + "." + std::to_string(nanoseconds(info)) + " " + access;
    return true;
}

// Whether the group bits grant something that others lack: then a file that
// cannot keep the group must not be made, since its group would gain them.
bool groupWidens(unsigned mode) {
    const unsigned group = mode >> 3 & 7, others = mode & 7;
    return (group & ~others) != 0;
}

// Gives the file open as `fd` (named `path`) whom the program let in: its
// owner (as root), its group (where the caller may give it), its mode and
// exactly its access list, so none where it has none, whatever the
// directory's default list gave the new file. The owner first: a change of
// owner may clear mode bits. "" or why not, naming the program.
std::string giveRights(int fd, const std::string& path, const WrapFiles::Program& found,
                       const std::string& program) {
    const uid_t owner = static_cast<uid_t>(found.owner);
    const gid_t group = static_cast<gid_t>(found.group);
    if (::geteuid() == 0) {
        if (::fchown(fd, owner, group) != 0) return failure("cannot chown", path);
    } else if (::fchown(fd, static_cast<uid_t>(-1), group) != 0 && groupWidens(found.mode)) {
        // The caller may not give the file the program's group, and the group
        // it gets instead would gain rights that others lack.
        return failure("cannot keep the group of", program);
    }
    if (::fchmod(fd, found.mode) != 0) return failure("cannot chmod", path);
    // The list last: writing one sets the group bits of the mode to its mask.
    if (const int error = AccessList::write(fd, found.access)) {
        errno = error;
        return failure("cannot copy the access control list of", program);
    }
    return "";
}

// Copies `program` to a new file in its directory, with its rights, and
// reads it back: the copy's name in `copy`, held in `held` until it has its
// last name; or the error, with no copy left.
std::string checkedCopy(const std::string& program, const WrapFiles::Program& found,
                        Descriptor* held, std::string* copy) {
    Descriptor out;
    std::string error = ZarvoImageFile::newTemporary(directoryOf(program), &out, copy);
    if (!error.empty()) return error;
    *held = ZarvoImageFile::hold(out.get());
    const Descriptor in(::open(program.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    const long long size = in.get() >= 0 ? ZarvoImageFile::sizeOf(in.get()) : -1;
    const bool copied = size >= 0 &&
                        ZarvoImageFile::copyThroughMemory(in.get(), program, out.get(), *copy, 0,
                                                          static_cast<std::uint64_t>(size))
                            .empty() &&
                        ZarvoImageFile::sameBytes(in.get(), out.get());
    error = copied ? giveRights(out.get(), *copy, found, program) : failure("cannot copy", program);
    if (error.empty() && ::fsync(out.get()) != 0) error = failure("cannot write", *copy);
    if (!out.close() && error.empty()) error = failure("cannot write", *copy);
    if (error.empty()) return "";
    ::unlink(copy->c_str());
    held->reset();
    return error;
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
        std::string error = giveRights(fd, temporary, m_found, m_program);
        if (!error.empty() || !m_move) return error;
        return m_replace ? replaceWrapped() : makeWrapped();
    }

    std::string place(const std::string& temporary, const std::string& path, bool) override {
        // Checked again just before: a program whose rights changed since it
        // was judged (install writes a file, then sets its mode) is not
        // wrapped with the rights it had for a moment.
        if (!WrapFiles::same(path, m_found)) return WrapFiles::changed(m_program);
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
        return ZarvoImageFile::place(temporary, path, true);
    }

    // Undo removes only what a first wrap made. A replacement has already
    // taken the old original's name, and the program itself still stands
    // under its own name, so nothing is lost.
    void undo() override {
        if (m_made) ::unlink(m_wrapped.c_str());
    }

private:
    // A first wrap: PROGRAM's second name is `wrapped`, which no file may have.
    std::string makeWrapped() {
        if (::linkat(AT_FDCWD, m_program.c_str(), AT_FDCWD, m_wrapped.c_str(), 0) == 0) {
            if (WrapFiles::same(m_wrapped, m_found)) {
                m_made = true;
                return "";
            }
            ::unlink(m_wrapped.c_str());
            if (!onOverlay(m_wrapped)) return WrapFiles::changed(m_program);
        } else if (errno == EEXIST) {
            return failure("cannot create", m_wrapped);
        }
        Descriptor held;
        std::string copy;
        std::string error = checkedCopy(m_program, m_found, &held, &copy);
        if (!error.empty()) return error;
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
        std::string aside;
        Descriptor held;
        std::string error = ZarvoImageFile::temporaryName(directoryOf(m_wrapped), &aside);
        if (!error.empty()) return error;
        // A name another file took meanwhile fails the link, and a copy is made instead.
        bool linked = ::linkat(AT_FDCWD, m_program.c_str(), AT_FDCWD, aside.c_str(), 0) == 0;
        if (linked && !WrapFiles::same(aside, m_found)) {
            ::unlink(aside.c_str());
            if (!onOverlay(aside)) return WrapFiles::changed(m_program);
            linked = false;
        }
        if (!linked) {
            error = checkedCopy(m_program, m_found, &held, &aside);
            if (!error.empty()) return error;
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

std::string WrapFiles::inspect(const std::string& program, Program* found,
                               const std::string& verb) {
    struct stat info {};
    struct stat name {};
    if (::stat(program.c_str(), &info) != 0 || ::lstat(program.c_str(), &name) != 0)
        return failure("cannot " + verb, program);
    if (!S_ISREG(info.st_mode)) return ZarvoImageFile::notRegular("cannot " + verb, program);
    // Its launcher would run with the same rights and a relative target, which it refuses to start.
    if ((info.st_mode & (S_ISUID | S_ISGID)) != 0 || StartRules::fileCapabilities(program)) {
        return "cannot " + verb + " " + ZarvoImageFile::quoted(program) +
               ": it runs with rights of its own (setuid, setgid or file capabilities)";
    }
    if (const int error = AccessList::read(program, &found->access)) {
        errno = error;
        return failure("cannot read the access control list of", program);
    }
    if (!stateOf(program, &found->state)) return failure("cannot " + verb, program);
    found->mode = info.st_mode & 0777;
    found->owner = info.st_uid;
    found->group = info.st_gid;
    found->identity = identityOf(name);
    found->resolved = S_ISLNK(name.st_mode) ? identityOf(info) : "";
    return "";
}

bool WrapFiles::same(const std::string& path, const Program& found) {
    struct stat info {};
    std::string state;
    return ::lstat(path.c_str(), &info) == 0 && identityOf(info) == found.identity &&
           stateOf(path, &state) && state == found.state;
}

bool WrapFiles::resolvesTo(const std::string& path, const Program& found) {
    struct stat info {};
    return !found.resolved.empty() && ::stat(path.c_str(), &info) == 0 &&
           identityOf(info) == found.resolved;
}

std::unique_ptr<ZarvoImage::Step> WrapFiles::setAside(const std::string& program,
                                                      const Program& found,
                                                      const std::string& wrapped, bool move,
                                                      bool replace) {
    return std::make_unique<SetAside>(program, found, wrapped, move, replace);
}

std::string WrapFiles::restore(const std::string& program, const Program& launcher,
                               const std::string& wrapped, const Program& original) {
    // Nothing ends the process between the exchange and the launcher's removal.
    const ZarvoImageFile::StopRequests stops;
    if (!stops.failure().empty()) return stops.failure();
    const std::string changed = "cannot unwrap " + ZarvoImageFile::quoted(program) +
                                ": it or its original changed meanwhile; both are left as they are";
    if (!same(program, launcher) || !same(wrapped, original)) return changed;
    const int swapped = ZarvoImageFile::exchange(wrapped, program);
    if (swapped == 0) {
        // Each name now holds what the other held; were they not the files
        // judged, the exchange is taken back.
        if (!same(program, original) || !same(wrapped, launcher)) {
            ZarvoImageFile::exchange(wrapped, program);
            return changed;
        }
        ::unlink(wrapped.c_str());
        return "";
    }
    if (swapped != EINVAL && swapped != ENOSYS && swapped != ENOTSUP) {
        errno = swapped;
        return failure("cannot unwrap", program);
    }
    // A rename replaces the launcher in one step, PROGRAM never missing.
    return ::rename(wrapped.c_str(), program.c_str()) == 0 ? "" : failure("cannot unwrap", program);
}
