#include <string>
#include <vector>

#include "main.h"
#include "report.h"
#include "zarvolaunch.h"
#include "zarvowin_win.h"

// The arguments in UTF-8, as everything after the entry reads them, and the
// console told that UTF-8 is what comes out.
int wmain(int argc, wchar_t** argv) {
    const std::vector<std::string> args = ZarvoWin::arguments(argc, argv);
    std::vector<char*> pointers = ZarvoLib::pointers(args);
    SetConsoleOutputCP(CP_UTF8);
    return printing(zarvogenMain, argc, pointers.data());
}

std::size_t outputWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return static_cast<std::size_t>(columns);
    }
    return 80;
}
