// macOS has neither file capabilities nor no_new_privs: setuid and setgid
// bits are all a file grants.
#include <unistd.h>

#include <cstring>

#include "startrules.h"

bool StartRules::fileCapabilities(const std::string&) { return false; }

bool StartRules::noNewPrivileges() { return false; }

// macOS counts the strings of argv and envp and their pointers against one
// figure, ARG_MAX.
bool StartRules::beyondArgumentLimit(const std::string&, const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env) {
    const long most = ::sysconf(_SC_ARG_MAX);
    std::size_t used = (argv.size() + env.size() + 2) * sizeof(void*);
    for (const std::vector<std::string>* list : {&argv, &env}) {
        for (const std::string& text : *list) used += std::strlen(text.c_str()) + 1;
    }
    return most > 0 && used > static_cast<std::size_t>(most);
}
