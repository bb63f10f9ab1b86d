// Extended ACLs on macOS, carried in their native external form.
#include <sys/acl.h>

#include <cerrno>

#include "access.h"

int AccessList::read(const std::string& path, std::string* list) {
    list->clear();
    const acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_EXTENDED);
    // ENOENT: the file is there, with no extended ACL.
    if (!acl) return errno == ENOENT || errno == ENOTSUP ? 0 : errno;
    const ssize_t size = ::acl_size(acl);
    // Kept at once, since acl_free() below may change errno.
    int error = size < 0 ? errno : 0;
    if (size > 0) {
        list->resize(static_cast<std::size_t>(size));
        const ssize_t n = ::acl_copy_ext_native(&(*list)[0], acl, size);
        if (n < 0) error = errno;
        // Cut to the bytes really written; after a failure nothing half-filled is left in `list`.
        list->resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    }
    ::acl_free(acl);
    return error;
}

int AccessList::write(int fd, const std::string& list) {
    // An empty list removes what the directory's inherited entries gave the new file.
    const acl_t acl = list.empty() ? ::acl_init(0) : ::acl_copy_int_native(list.data());
    if (!acl) return errno;
    int error = ::acl_set_fd_np(fd, acl, ACL_TYPE_EXTENDED) == 0 ? 0 : errno;
    if (list.empty() && error == ENOTSUP) error = 0;
    ::acl_free(acl);
    return error;
}
