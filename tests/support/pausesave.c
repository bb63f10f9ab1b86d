/* Loaded into the producer with LD_PRELOAD: holds a save at its fsync, when
 * the temporary file is whole, for as long as the file PAUSE_SAVE names
 * exists (which it makes first, to say so; 20 s at most), so that a test can
 * signal the producer at that step without racing it. */
#define _GNU_SOURCE
#include <dlfcn.h>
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
