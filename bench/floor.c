/* The floor of a spawn-and-wait launcher: start the target with our own
 * arguments and pass on its status, nothing else. Built static. */
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
    (void)argc;
    argv[0] = TARGET;
    pid_t pid;
    int status;
    if (posix_spawn(&pid, TARGET, 0, 0, argv, environ) != 0) return 255;
    if (waitpid(pid, &status, 0) < 0) return 255;
    return WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status);
}
