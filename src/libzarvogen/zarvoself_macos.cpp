// What the launcher learns of itself on macOS: its own file, from the
// kernel's record of the process, and whether it runs with rights its
// caller does not have.
#include <libproc.h>
#include <unistd.h>

#include "zarvoself.h"

ZarvoPath ZarvoLib::ownPath() {
    char buffer[4096] = {};
    const int length = proc_pidpath(getpid(), buffer, sizeof buffer);
    if (length <= 0) return ZarvoPath();
    const std::string path(buffer, static_cast<std::size_t>(length));
    if (path[0] != '/') return ZarvoPath();
    return ZarvoPath(path);
}

bool ZarvoLib::elevated() { return issetugid() != 0; }
