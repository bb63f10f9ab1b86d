// macOS has neither file capabilities nor no_new_privs: setuid and setgid
// bits are all a file grants.
#include "rights.h"

bool Rights::fileCapabilities(const std::string&) { return false; }

bool Rights::noNewPrivileges() { return false; }
