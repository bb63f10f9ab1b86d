/* Runs a command under ptrace, a fault hook that works on any build of the
 * producer, static ones included, and that the producer itself never holds.
 *   --pause-at-fsync FILE  holds the command at its first fsync, when a save's
 *                          temporary file is whole: makes FILE, writes the
 *                          command's pid into it, and waits (20 s at most)
 *                          until FILE is gone;
 *   --pause-at-exchange FILE  the same at its first renameat2, when a wrap
 *                          is about to put its launcher in the program's place;
 *   --fail-links           makes every link and linkat fail with EPERM, as a
 *                          file system without hard links does;
 *   --fail-random          makes getrandom fail with ENOSYS, as a sandbox or
 *                          an old kernel without the call does.
 * It ends as the command ended: with its exit status, or by its signal.
 * Usage: faults [--pause-at-fsync FILE] [--pause-at-exchange FILE] [--fail-links]
 * [--fail-random] -- PROGRAM [ARG...] */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static void pauseHere(const char* flag, int* done, pid_t pid) {
    if (*done) return; /* once only */
    *done = 1;
    const int fd = open(flag, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    dprintf(fd, "%d\n", (int)pid);
    close(fd);
    const struct timespec tick = {0, 1000000};
    for (int i = 0; i < 20000 && access(flag, F_OK) == 0; ++i) nanosleep(&tick, NULL);
}

/* Ends this process as the command ended, with no core file of its own. */
static void endAs(int status) {
    if (WIFEXITED(status)) exit(WEXITSTATUS(status));
    const int sig = WTERMSIG(status);
    const struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    signal(sig, SIG_DFL);
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_UNBLOCK, &all, NULL);
    raise(sig);
    exit(128 + sig);
}

int main(int argc, char** argv) {
    const char* pauseFlag = NULL;
    const char* exchangeFlag = NULL;
    int failLinks = 0, failRandom = 0, at = 1;
    for (; at < argc && strcmp(argv[at], "--") != 0; ++at) {
        if (strcmp(argv[at], "--pause-at-fsync") == 0 && at + 1 < argc) {
            pauseFlag = argv[++at];
        } else if (strcmp(argv[at], "--pause-at-exchange") == 0 && at + 1 < argc) {
            exchangeFlag = argv[++at];
        } else if (strcmp(argv[at], "--fail-links") == 0) {
            failLinks = 1;
        } else if (strcmp(argv[at], "--fail-random") == 0) {
            failRandom = 1;
        } else {
            fprintf(stderr, "faults: unknown option %s\n", argv[at]);
            return 2;
        }
    }
    if (at + 1 >= argc) {
        fprintf(stderr,
                "usage: faults [--pause-at-fsync FILE] [--pause-at-exchange FILE] [--fail-links] "
                "[--fail-random] -- PROGRAM [ARG...]\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) return 126;
    if (pid == 0) {
        /* LeakSanitizer cannot run under ptrace: a sanitized program checks
         * for leaks in the runs of its own. */
        const char* asan = getenv("ASAN_OPTIONS");
        char options[4096];
        snprintf(options, sizeof options, "%s%sdetect_leaks=0", asan ? asan : "", asan ? ":" : "");
        setenv("ASAN_OPTIONS", options, 1);
        ptrace(PTRACE_TRACEME, 0, NULL, NULL);
        raise(SIGSTOP);
        execvp(argv[at + 1], argv + at + 1);
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return 126;
    ptrace(PTRACE_SETOPTIONS, pid, NULL, (void*)(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    int refusing = 0;
    int paused = 0, exchangePaused = 0;
    int deliver = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, pid, NULL, (void*)(long)deliver);
        deliver = 0;
        if (waitpid(pid, &status, 0) != pid) return 126;
        if (WIFEXITED(status) || WIFSIGNALED(status)) endAs(status);
        if (!WIFSTOPPED(status)) continue;
        const int sig = WSTOPSIG(status);
        if (sig == SIGTRAP) continue; /* the exec */
        if (sig != (SIGTRAP | 0x80)) {
            deliver = sig;
            continue;
        }
        struct user_regs_struct regs;
        if (ptrace(PTRACE_GETREGS, pid, NULL, &regs) != 0) continue;
        /* At a syscall's entry the kernel has put -ENOSYS where its result
         * goes; the stop after a skipped call is its exit, whatever it holds. */
        const int entering = !refusing && (long long)regs.rax == -ENOSYS;
        if (entering && pauseFlag && regs.orig_rax == SYS_fsync) pauseHere(pauseFlag, &paused, pid);
        if (entering && exchangeFlag && regs.orig_rax == SYS_renameat2)
            pauseHere(exchangeFlag, &exchangePaused, pid);
        int refused = 0; /* the errno the call is to fail with */
        if (entering && failLinks && (regs.orig_rax == SYS_link || regs.orig_rax == SYS_linkat))
            refused = EPERM;
        if (entering && failRandom && regs.orig_rax == SYS_getrandom) refused = ENOSYS;
        if (refused) {
            regs.orig_rax = (unsigned long long)-1; /* no such call: it is skipped */
            ptrace(PTRACE_SETREGS, pid, NULL, &regs);
            refusing = refused;
        } else if (!entering && refusing) {
            regs.rax = (unsigned long long)-refusing;
            ptrace(PTRACE_SETREGS, pid, NULL, &regs);
            refusing = 0;
        }
    }
}
