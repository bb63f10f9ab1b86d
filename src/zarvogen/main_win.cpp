#include <string>
#include <vector>

#include "main.h"
#include "zarvolib.h"
#include "zarvowin_win.h"

// The arguments in UTF-8, as everything after the entry reads them, and the
// console told that UTF-8 is what comes out.
int wmain(int argc, wchar_t** argv) {
    const std::vector<std::string> args = ZarvoWin::arguments(argc, argv);
    std::vector<char*> pointers = ZarvoLib::pointers(args);
    SetConsoleOutputCP(CP_UTF8);
    return zarvogenMain(argc, pointers.data());
}
