#pragma once

// What the kernel grants a program it starts beyond its caller's own
// rights, as far as it depends on the system: file capabilities, and the
// caller's no_new_privs, under which setuid and setgid bits grant nothing. (The mode bits and
// mounts are the same on every Unix.)

#include <string>
#include <vector>

namespace StartRules {

// Whether the file `path` carries capabilities.
bool fileCapabilities(const std::string& path);
// Whether this process may gain no rights by starting a program.
bool noNewPrivileges();

// Whether the system would refuse to start `file` with `argv` and `env`
// (NAME=VALUE each), as too much for it to pass on (E2BIG).
bool beyondArgumentLimit(const std::string& file, const std::vector<std::string>& argv,
                         const std::vector<std::string>& env);

}  // namespace StartRules
