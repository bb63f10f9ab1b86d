#pragma once

// What the launcher learns of itself from the system: its own file and its
// rights (zarvoself_linux, zarvoself_macos, zarvoself_win; binaryName in
// zarvoself.cpp).

#include "zarvopath.h"

namespace ZarvoLib {

// The absolute path of the running executable, computed once. Ends the
// process with status 1 when it cannot be found: nothing relative can run.
ZarvoPath binaryName();
// What the system tells of it, each time asked; empty when it tells nothing usable.
ZarvoPath ownPath();

// Whether the process runs with rights its caller does not have (setuid,
// setgid, file capabilities): then the caller's environment is not trusted.
bool elevated();

}  // namespace ZarvoLib
