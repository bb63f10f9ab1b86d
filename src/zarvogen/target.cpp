/*
 * Works out the path of a launcher's target and whether that path can be started. An absolute
 * target is taken as it is; a relative one is joined to the launcher's real directory.
 */
#include "target.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

std::string resolveTarget(const std::string& launcher, const ZarvoPath& app) {
    if (app.is_absolute()) return app.string();
    // The launcher learns its path from the system, links resolved, so do the same.
    char real[PATH_MAX];
    // Where realpath fails, the launcher's name as given is used.
    const std::string self = ::realpath(launcher.c_str(), real) ? real : launcher;
    return (ZarvoPath(self).parent_path() / app).string();
}

std::string targetState(const std::string& resolved) {
    struct stat info {};
    if (::stat(resolved.c_str(), &info) != 0) return "does not exist";
    if (S_ISDIR(info.st_mode)) return "is a directory";
    if (!S_ISREG(info.st_mode) || ::access(resolved.c_str(), X_OK) != 0) return "is not executable";
    return "executable";
}
