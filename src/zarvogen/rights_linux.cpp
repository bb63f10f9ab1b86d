// Linux keeps a file's capabilities in an extended attribute, and a
// process's no_new_privs in a flag that prctl tells.
#include <sys/prctl.h>
#include <sys/xattr.h>

#include "rights.h"

bool Rights::fileCapabilities(const std::string& path) {
    return ::getxattr(path.c_str(), "security.capability", nullptr, 0) >= 0;
}

bool Rights::noNewPrivileges() { return ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1; }
