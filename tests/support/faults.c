/* Loaded into the producer with LD_PRELOAD, a fault hook its own build never
 * holds. PAUSE_SAVE=FILE holds a save at its fsync, when the temporary file
 * is whole, for as long as FILE exists (which it makes first, to say so;
 * 20 s at most), so that a test can signal the producer at that step without
 * racing it. FAIL_LINK=1 makes every hard link fail as a file system without
 * them does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int fsync(int fd) {
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    const char* flag = getenv("PAUSE_SAVE");
    const int made = flag ? open(flag, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
    if (made >= 0) {
        close(made);
        const struct timespec tick = {0, 1000000};
        for (int i = 0; i < 20000 && access(flag, F_OK) == 0; ++i) nanosleep(&tick, NULL);
    }
    return real(fd);
}

static int linkRefused(void) {
    errno = EPERM;
    return -1;
}

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags) {
    if (getenv("FAIL_LINK")) return linkRefused();
    int (*real)(int, const char*, int, const char*, int) =
        (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}
