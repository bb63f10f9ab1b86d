#include <string>
#include <vector>

#include "zarvomain.h"
#include "zarvowin_win.h"

// The arguments as the system holds them, in UTF-16, converted once.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) args.push_back(ZarvoWin::narrow(argv[i], wcslen(argv[i])));
    return Zarvo::main(args);
}
