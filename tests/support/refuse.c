/* Runs a command under a seccomp filter that makes the named system calls
 * fail with EPERM, as some container runtimes and build sandboxes do; every
 * other call goes through. x86-64 only.
 * Usage: refuse CALL[,CALL...] -- PROGRAM [ARG...]
 * CALL is one of clone, clone3, vfork, prctl, getrandom. */
#define _GNU_SOURCE
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

static const struct {
    const char* name;
    int number;
} Calls[] = {
    {"clone", SYS_clone}, {"clone3", SYS_clone3},       {"vfork", SYS_vfork},
    {"prctl", SYS_prctl}, {"getrandom", SYS_getrandom},
};

int main(int argc, char** argv) {
    if (argc < 4 || strcmp(argv[2], "--") != 0) {
        fprintf(stderr, "usage: refuse CALL[,CALL...] -- PROGRAM [ARG...]\n");
        return 2;
    }
    struct sock_filter program[64];
    unsigned count = 0;
    program[count++] =
        (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch));
    program[count++] =
        (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0);
    program[count++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    program[count++] =
        (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr));
    char names[256];
    snprintf(names, sizeof names, "%s", argv[1]);
    for (char* name = strtok(names, ","); name; name = strtok(NULL, ",")) {
        int number = -1;
        for (size_t i = 0; i < sizeof Calls / sizeof Calls[0]; ++i) {
            if (strcmp(Calls[i].name, name) == 0) number = Calls[i].number;
        }
        if (number < 0 || count > 60) {
            fprintf(stderr, "refuse: cannot refuse %s\n", name);
            return 2;
        }
        program[count++] =
            (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)number, 0, 1);
        program[count++] =
            (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & 0xffff));
    }
    program[count++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    struct sock_fprog filter = {(unsigned short)count, program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        perror("refuse: seccomp");
        return 126;
    }
    execv(argv[3], argv + 3);
    perror("refuse: execv");
    return 127;
}
