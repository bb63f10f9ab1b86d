// POSIX ACLs on Linux, through the extended attribute that holds them: no
// library is needed, and the kernel checks what is written.
#include <sys/xattr.h>

#include <cerrno>

#include "access.h"

namespace {

const char* const AccessAttribute = "system.posix_acl_access";

}  // namespace

int AccessList::read(const std::string& path, std::string* list) {
    list->clear();
    for (;;) {
        const ssize_t size = ::getxattr(path.c_str(), AccessAttribute, nullptr, 0);
        if (size < 0) return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
        list->resize(static_cast<std::size_t>(size));
        const ssize_t n = ::getxattr(path.c_str(), AccessAttribute, &(*list)[0], list->size());
        if (n >= 0) {
            list->resize(static_cast<std::size_t>(n));
            return 0;
        }
        // The list grew between the two calls: ask again.
        if (errno != ERANGE) return errno;
    }
}

int AccessList::write(int fd, const std::string& list) {
    if (!list.empty())
        return ::fsetxattr(fd, AccessAttribute, list.data(), list.size(), 0) == 0 ? 0 : errno;
    // What a directory's default list gave the new file goes.
    if (::fremovexattr(fd, AccessAttribute) == 0) return 0;
    return errno == ENODATA || errno == ENOTSUP ? 0 : errno;
}
