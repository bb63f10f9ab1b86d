// What the launcher learns of itself on Linux (and any Unix with /proc and
// the auxiliary vector): its own file, and whether it runs with rights its
// caller does not have.
#include <sys/auxv.h>
#include <unistd.h>

#include "zarvoself.h"

ZarvoPath ZarvoLib::ownPath() {
    char buffer[4096] = {};
    // A result that fills the buffer may have been cut off, so it is no path.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof buffer)) return ZarvoPath();
    const std::string path(buffer, static_cast<std::size_t>(length));
    // Started from a memory file, there is no directory to resolve against:
    // "/memfd:NAME (deleted)" would make "../t" mean "/t".
    if (path[0] != '/' || path.compare(0, 7, "/memfd:") == 0) return ZarvoPath();
    return ZarvoPath(path);
}

// The kernel says so for setuid, setgid and file capabilities alike.
bool ZarvoLib::elevated() { return getauxval(AT_SECURE) != 0; }
