// Linux keeps a file's capabilities in an extended attribute, and a
// process's no_new_privs in a flag that prctl tells.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstring>

#include "startrules.h"

bool StartRules::fileCapabilities(const std::string& path) {
    return ::getxattr(path.c_str(), "security.capability", nullptr, 0) >= 0;
}

bool StartRules::noNewPrivileges() { return ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1; }

// The kernel's rule (fs/exec.c): the strings of the file name, argv and
// envp, each with its zero byte, and a pointer for each argument and
// variable, within a quarter of the stack limit (at most 6 MiB, at least
// 128 KiB); and no one string longer than 32 pages.
bool StartRules::beyondArgumentLimit(const std::string& file, const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env) {
    constexpr std::size_t Page = 4096, MostOfOne = 32 * Page;
    struct rlimit stack {};
    std::size_t limit = std::size_t{6} << 20;
    if (::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY)
        limit = std::min<std::size_t>(limit, static_cast<std::size_t>(stack.rlim_cur / 4));
    limit = std::max(limit, MostOfOne);
    std::size_t used = (std::max<std::size_t>(argv.size(), 1) + env.size()) * sizeof(void*);
    if (used >= limit) return true;
    for (const std::vector<std::string>* list : {&argv, &env}) {
        for (const std::string& text : *list) {
            const std::size_t size = std::strlen(text.c_str()) + 1;
            if (size > MostOfOne) return true;
            used += size;
        }
    }
    used += file.size() + 1;
    return file.size() + 1 > MostOfOne || used > limit;
}
