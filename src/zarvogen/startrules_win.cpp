// Windows grants a program nothing from its file, and its limit is one of
// the command line's length, which the launcher's own start reports.
#include "startrules.h"

bool StartRules::fileCapabilities(const std::string&) { return false; }

bool StartRules::noNewPrivileges() { return false; }

bool StartRules::beyondArgumentLimit(const std::string&, const std::vector<std::string>&,
                                     const std::vector<std::string>&) {
    return false;
}
