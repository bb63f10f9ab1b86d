#include <windows.h>

#include "zarvoformat.h"
#include "zarvolaunch.h"
#include "zarvomain.h"
#include "zarvowin_win.h"

// The arguments as the system holds them, in UTF-16, converted once; the
// caller's text after argv[0] goes on to the target as it was written.
int wmain(int argc, wchar_t** argv) {
    const std::string callerText =
        ZarvoLib::callerText(ZarvoWin::narrow(std::wstring(GetCommandLineW())));
    return Zarvo::main(ZarvoWin::arguments(argc, argv), &callerText);
}
