// Runs a program and writes its whole 32-bit exit code, in decimal, to a file:
// a Unix shell that runs Wine sees only the low 8 bits.
// Usage: runner EXITFILE PROGRAM [ARG...]; the arguments are passed on as given.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "zarvodata.h"
#include "zarvowin_win.h"

namespace {

// Ctrl-C is the target's to handle: the runner waits on for its exit code.
// A handler, not SetConsoleCtrlHandler(NULL, TRUE), which children inherit.
BOOL WINAPI onConsoleEvent(DWORD) { return TRUE; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    const ZarvoData quoting;
    std::string line;
    for (int i = 2; i < argc; ++i) {
        line += (i > 2 ? " " : "") + quoting.quote(ZarvoWin::narrow(argv[i], wcslen(argv[i])));
    }
    std::wstring command = ZarvoWin::widen(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[2], &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return 3;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::ofstream(std::filesystem::path(argv[1])) << code;
    return 0;
}
