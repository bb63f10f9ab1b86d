#include <string>
#include <vector>

#include "main.h"
#include "zarvowin_win.h"

// The arguments in UTF-8, as everything after the entry reads them, and the
// console told that UTF-8 is what comes out.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args = ZarvoWin::arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& arg : args) pointers.push_back(&arg[0]);
    pointers.push_back(nullptr);
    SetConsoleOutputCP(CP_UTF8);
    return zarvogenMain(argc, pointers.data());
}
