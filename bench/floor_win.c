/* The floor of a start-and-wait launcher on Windows: start the target with
 * our own command line's arguments and pass on its exit code, nothing else. */
#include <wchar.h>
#include <windows.h>

int wmain(void) {
    /* Our arguments follow our own first word, which may be quoted. */
    const wchar_t* rest = GetCommandLineW();
    if (*rest == L'"') {
        rest = wcschr(rest + 1, L'"');
        rest = rest ? rest + 1 : L"";
    } else {
        while (*rest && *rest != L' ' && *rest != L'\t') ++rest;
    }
    static wchar_t line[32768];
    _snwprintf(line, 32767, L"\"%ls\"%ls", TARGET, rest);
    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION process;
    if (!CreateProcessW(TARGET, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process))
        return 255;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 255;
    GetExitCodeProcess(process.hProcess, &code);
    return (int)code;
}
