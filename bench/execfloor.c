/* The floor of a launcher that becomes its target: replace ourselves with
 * it, our own arguments passed on, nothing else. Built static. */
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
    (void)argc;
    argv[0] = TARGET;
    execve(TARGET, argv, environ);
    return 127;
}
