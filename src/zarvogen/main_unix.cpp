#include <sys/ioctl.h>
#include <unistd.h>

#include "main.h"
#include "report.h"

int main(int argc, char** argv) { return printing(zarvogenMain, argc, argv); }

std::size_t outputWidth() {
    struct winsize size {};
    if (::isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
        size.ws_col > 0)
        return size.ws_col;
    return 80;
}
