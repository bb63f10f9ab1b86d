#pragma once

// What the kernel grants a program it starts beyond its caller's own
// rights, as far as it depends on the system: file capabilities, and the
// caller's no_new_privs, under which setuid and setgid bits grant nothing. (The mode bits and
// mounts are the same on every Unix.)

#include <string>

namespace Rights {

// Whether the file `path` carries capabilities.
bool fileCapabilities(const std::string& path);
// Whether this process may gain no rights by starting a program.
bool noNewPrivileges();

}  // namespace Rights
