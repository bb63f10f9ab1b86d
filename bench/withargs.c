/* withargs N PROGRAM: replaces itself with PROGRAM given N arguments "a".
 * hyperfine cannot pass a command line longer than one argument may be. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: withargs N PROGRAM\n");
        return 2;
    }
    const long n = atol(argv[1]);
    char** args = calloc((size_t)n + 2, sizeof *args);
    if (!args) return 255;
    args[0] = argv[2];
    for (long i = 1; i <= n; ++i) args[i] = "a";
    execv(argv[2], args);
    perror("withargs: execv");
    return 255;
}
