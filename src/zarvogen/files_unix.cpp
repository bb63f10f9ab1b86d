#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "files.h"
#include "startrules.h"
#include "zarvoimagefile.h"

ZarvoPath launcherDirectory(const std::string& launcher, bool* tooLong) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(launcher.c_str(), nullptr),
                                                           &std::free);
    // The launcher reads its path into a buffer of PATH_MAX bytes, its end included.
    if (tooLong)
        *tooLong = real ? std::string(real.get()).size() >= PATH_MAX : errno == ENAMETOOLONG;
    // Where realpath failed, the name as given is used, so the result may then be relative.
    return ZarvoPath(real ? real.get() : launcher).parent_path();
}

std::string realFile(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                           &std::free);
    return real ? real.get() : path;
}

std::string placeOf(const std::string& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(
        ::realpath(ZarvoImageFile::directoryOf(path).c_str(), nullptr), &std::free);
    if (!real) return path;
    const std::size_t slash = path.rfind('/');
    const std::string directory = real.get();
    return (directory == "/" ? "" : directory) + "/" +
           (slash == std::string::npos ? path : path.substr(slash + 1));
}

// The file need not exist yet, so its directory is resolved and the name added, with 1 for the
// slash. With a PATH_MAX of 4096, a directory of 4000 bytes and a name of 95 give 4096, which is
// too long because the end byte needs room; a name of 94 fits.
bool realPathTooLong(const std::string& path) {
    const ZarvoPath file(path);
    const std::string directory = file.parent_path().string();
    const std::unique_ptr<char, decltype(&std::free)> real(
        ::realpath(directory.empty() ? (file.is_absolute() ? "/" : ".") : directory.c_str(),
                   nullptr),
        &std::free);
    if (!real) return errno == ENAMETOOLONG;
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return std::string(real.get()).size() + 1 + name.size() >= PATH_MAX;
}

// As the kernel decides it (secure-exec): the start changes the effective
// user or group, or leaves them other than the caller's real ones, or meets
// file capabilities while the caller's real user is not root. A nosuid mount
// makes the kernel ignore the file's setuid and setgid bits and its
// capabilities; the caller's no_new_privs, its bits only (a file with
// capabilities still starts as elevated, though it gains nothing).
bool startsElevated(const std::string& path) {
    struct stat info {};
    struct statvfs volume {};
    if (::stat(path.c_str(), &info) != 0 || ::statvfs(path.c_str(), &volume) != 0) return false;
    const bool mounted = !(volume.f_flag & ST_NOSUID);
    const bool honoured = mounted && !StartRules::noNewPrivileges();
    const uid_t effectiveUser = honoured && (info.st_mode & S_ISUID) ? info.st_uid : ::geteuid();
    const gid_t effectiveGroup = honoured && (info.st_mode & S_ISGID) ? info.st_gid : ::getegid();
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    if (count > 0 && ::getgroups(count, groups.data()) != count) groups.clear();
    const bool inGroup = effectiveGroup == ::getegid() ||
                         std::find(groups.begin(), groups.end(), effectiveGroup) != groups.end();
    const bool changed = effectiveUser != ::geteuid() || !inGroup;
    const bool capabilities = mounted && ::getuid() != 0 && StartRules::fileCapabilities(path);
    return changed || effectiveUser != ::getuid() || effectiveGroup != ::getgid() || capabilities;
}

int cannotEnter(const std::string& directory) {
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) return errno;
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    // As the launcher's chdir checks it: with the effective user's rights.
    return ::faccessat(AT_FDCWD, directory.c_str(), X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

extern "C" char** environ;

std::vector<std::string> processEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}

std::string currentDirectory() {
    // Given no buffer, getcwd allocates one of the length it needs; "." stands in where it fails.
    const std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), &std::free);
    return here ? here.get() : ".";
}

std::string targetState(const std::string& resolved, bool forWindows) {
    struct stat info {};
    if (::stat(resolved.c_str(), &info) != 0) return "does not exist";
    // Tested before X_OK, which a searchable directory would pass too.
    if (S_ISDIR(info.st_mode)) return "is a directory";
    if (!S_ISREG(info.st_mode) || (!forWindows && ::access(resolved.c_str(), X_OK) != 0))
        return "is not executable";
    return "executable";
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool regularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

std::string makeParents(const std::string& path) {
    const std::string directory = ZarvoPath(path).parent_path().string();
    // For the directory "/a//b" the parts are "/a" and then "/a//b": each round ends a part at the
    // next slash and skips the run of slashes after it. An empty directory or "/" has no part to
    // make.
    for (std::size_t end = directory.find_first_not_of('/'); end != std::string::npos;) {
        end = directory.find('/', end);
        const std::string part = directory.substr(0, end);
        struct stat info {};
        if (::mkdir(part.c_str(), 0755) != 0 &&
            (errno != EEXIST || ::stat(part.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
            // EEXIST is left only when stat found something that is not a directory; for a link to
            // nothing, errno already holds stat's own reason.
            if (errno == EEXIST) errno = ENOTDIR;
            return ZarvoImageFile::failure("cannot make directory", part);
        }
        if (end != std::string::npos) end = directory.find_first_not_of('/', end);
    }
    return "";
}

// Unix has no limit of its own below PATH_MAX, which the launcher's own path check covers.
std::string longPathProblem(const std::string&) { return ""; }

std::string fileHead(const std::string& path, std::size_t size) {
    // Opening a FIFO would let its writer on: only a regular file is opened.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
    const ZarvoImageFile::Descriptor fd(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return "";
    std::string head(size, '\0');
    struct stat opened {};
    const long long n = ::fstat(fd.get(), &opened) == 0 && S_ISREG(opened.st_mode) &&
                                opened.st_dev == info.st_dev && opened.st_ino == info.st_ino
                            ? ZarvoImageFile::readAt(fd.get(), &head[0], size, 0)
                            : -1;
    head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return head;
}
