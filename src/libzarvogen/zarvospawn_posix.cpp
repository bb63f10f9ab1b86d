// Starting the target by posix_spawn, where the system has no parent-death
// signal (macOS): a launcher killed by SIGKILL leaves its target running.
#include <spawn.h>

#include "zarvo.h"
#include "zarvolib.h"
#include "zarvospawn.h"

extern char** environ;

// Its dispositions are the caller's already, since the launcher changes
// none but SIGCHLD's, which posix_spawn gives the target as it was.
ZarvoSpawn::Failure ZarvoSpawn::spawn(const char* path, char* const* argv, const sigset_t& mask,
                                      pid_t* pid) {
    posix_spawnattr_t attributes;
    Failure failure{"posix_spawnattr_init", posix_spawnattr_init(&attributes)};
    if (failure.error != 0) return failure;
    failure = {"posix_spawnattr_setsigmask", posix_spawnattr_setsigmask(&attributes, &mask)};
    if (failure.error == 0) {
        failure = {"posix_spawnattr_setflags",
                   posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK)};
    }
    if (failure.error == 0) {
        failure = {"posix_spawn", posix_spawn(pid, path, nullptr, &attributes, argv, environ),
                   true};
    }
    const int destroyed = posix_spawnattr_destroy(&attributes);
    if (destroyed != 0) {
        ZarvoLog(ZarvoLog::Error).log()
            << ZarvoLib::failure("posix_spawnattr_destroy", static_cast<unsigned long>(destroyed));
    }
    return failure;
}
