// The target of the Windows end-to-end tests. It writes what it was given to
// the file PROBE_OUT as one JSON object:
//   "line"    its command line as the system holds it
//   "parsed"  that line split by CommandLineToArgvW
//   "crt"     the argv the C runtime gave wmain
//   "env"     the variables named in PROBE_SHOW (comma-separated; null: unset)
//   "cwd"     its working directory
//   "job"     whether it runs in a job object
//   "files"   the files its handles hold open, as the system names them
// Then, as asked:
//   PROBE_PIDFILE  its process id is written there
//   PROBE_START    that command line is started and left running, with
//                  PROBE_CHILD_OUT, PROBE_CHILD_PIDFILE and PROBE_CHILD_SLEEP
//                  as its PROBE_OUT, PROBE_PIDFILE and PROBE_SLEEP
//   PROBE_CTRLC=N  Ctrl-C and Ctrl-Break are handled by writing "ctrl-c" or
//                  "ctrl-break" to PROBE_OUT and exiting with N; the file
//                  PROBE_READY says when the handler is in place
//   PROBE_PRINT    written to standard output, and again to standard error
//   PROBE_SLEEP    milliseconds to wait
//   PROBE_EXIT     the exit code (0x... for hexadecimal)
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "zarvowin_win.h"

namespace {

std::string variable(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    return length == 0 || length >= 32768 ? "" : ZarvoWin::narrow(buffer, length);
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(std::filesystem::path(ZarvoWin::widen(path)), std::ios::binary) << text;
}

// What a start gave the probe: handle values are small multiples of four,
// and an inherited handle keeps its value.
nlohmann::json openFiles() {
    nlohmann::json files = nlohmann::json::array();
    for (std::uintptr_t value = 4; value < 4096; value += 4) {
        const HANDLE handle = reinterpret_cast<HANDLE>(value);
        if (GetFileType(handle) != FILE_TYPE_DISK) continue;
        wchar_t name[MAX_PATH * 4];
        const DWORD length = GetFinalPathNameByHandleW(handle, name, MAX_PATH * 4, 0);
        if (length > 0 && length < MAX_PATH * 4) files.push_back(ZarvoWin::narrow(name, length));
    }
    return files;
}

std::string report(int argc, wchar_t** argv) {
    nlohmann::json out;
    const wchar_t* line = GetCommandLineW();
    out["line"] = ZarvoWin::narrow(line, wcslen(line));
    int count = 0;
    wchar_t** parsed = CommandLineToArgvW(line, &count);
    out["parsed"] = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
        out["parsed"].push_back(ZarvoWin::narrow(parsed[i], wcslen(parsed[i])));
    LocalFree(parsed);
    out["crt"] = nlohmann::json::array();
    for (int i = 0; i < argc; ++i) out["crt"].push_back(ZarvoWin::narrow(argv[i], wcslen(argv[i])));
    out["env"] = nlohmann::json::object();
    const std::string names = variable(L"PROBE_SHOW");
    for (std::size_t start = 0; !names.empty() && start <= names.size();) {
        std::size_t comma = names.find(',', start);
        if (comma == std::string::npos) comma = names.size();
        const std::string name = names.substr(start, comma - start);
        const std::wstring wide = ZarvoWin::widen(name);
        wchar_t probe[1];
        const bool set = GetEnvironmentVariableW(wide.c_str(), probe, 1) > 0 ||
                         GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        out["env"][name] = set ? nlohmann::json(variable(wide.c_str())) : nlohmann::json();
        start = comma + 1;
    }
    wchar_t cwd[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, cwd);
    out["cwd"] = ZarvoWin::narrow(cwd, length);
    BOOL inJob = FALSE;
    IsProcessInJob(GetCurrentProcess(), nullptr, &inJob);
    out["job"] = inJob != FALSE;
    out["files"] = openFiles();
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string s_out;
DWORD s_ctrlCCode = 0;

BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    writeFile(s_out, event == CTRL_C_EVENT ? "ctrl-c" : "ctrl-break");
    ExitProcess(s_ctrlCCode);
}

void startChild(const std::string& commandLine) {
    SetEnvironmentVariableW(L"PROBE_START", nullptr);
    SetEnvironmentVariableW(L"PROBE_OUT", ZarvoWin::widen(variable(L"PROBE_CHILD_OUT")).c_str());
    SetEnvironmentVariableW(L"PROBE_PIDFILE",
                            ZarvoWin::widen(variable(L"PROBE_CHILD_PIDFILE")).c_str());
    SetEnvironmentVariableW(L"PROBE_SLEEP",
                            ZarvoWin::widen(variable(L"PROBE_CHILD_SLEEP")).c_str());
    std::wstring line = ZarvoWin::widen(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ExitProcess(97);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    s_out = variable(L"PROBE_OUT");
    if (!s_out.empty()) writeFile(s_out, report(argc, argv));
    const std::string print = variable(L"PROBE_PRINT");
    if (!print.empty()) {
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), print.data(), static_cast<DWORD>(print.size()),
                  &written, nullptr);
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), print.data(), static_cast<DWORD>(print.size()),
                  &written, nullptr);
    }
    const std::string pidFile = variable(L"PROBE_PIDFILE");
    if (!pidFile.empty()) writeFile(pidFile, std::to_string(GetCurrentProcessId()));
    const std::string start = variable(L"PROBE_START");
    if (!start.empty()) startChild(start);
    const std::string ctrlC = variable(L"PROBE_CTRLC");
    if (!ctrlC.empty()) {
        s_ctrlCCode = static_cast<DWORD>(std::strtoul(ctrlC.c_str(), nullptr, 0));
        SetConsoleCtrlHandler(onConsoleEvent, TRUE);
        writeFile(variable(L"PROBE_READY"), "ready");
        Sleep(20000);
        return 99;
    }
    const std::string sleep = variable(L"PROBE_SLEEP");
    if (!sleep.empty()) Sleep(static_cast<DWORD>(std::strtoul(sleep.c_str(), nullptr, 0)));
    ExitProcess(static_cast<UINT>(std::strtoul(variable(L"PROBE_EXIT").c_str(), nullptr, 0)));
}
