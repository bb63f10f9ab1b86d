// Carrying a finished launch plan out on Windows: entering its directory,
// starting the target and waiting for it; what is started was decided by
// the plan. The target runs in a job object that ends it when the launcher is
// ended; the launcher leaves Ctrl-C and Ctrl-Break to the target, which
// shares its console.
#include <atomic>
#include <cstdlib>

#include "zarvo.h"
#include "zarvodata.h"
#include "zarvoformat.h"
#include "zarvolib.h"
#include "zarvoprocess.h"
#include "zarvowin_win.h"

namespace {

// Owns one handle.
class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~Handle() {
        if (m_handle) CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// System messages are formatted without their inserts (with them, formatting
// reads arguments it was never given); the one a start names is the target.
void reportFailure(const char* call, DWORD error, const std::string& target = "",
                   const std::string& tried = "") {
    std::string text = ZarvoLib::failure(call, error);
    for (std::size_t at = 0; (at = text.find("%1", at)) != std::string::npos; at += target.size())
        text.replace(at, 2, target);
    ZarvoLog(ZarvoLog::Error).log() << text << tried;
}

// The running target, for the console handler, which runs on a thread of its own.
std::atomic<HANDLE> s_target{nullptr};

BOOL WINAPI onConsoleEvent(DWORD event) {
    // The target gets Ctrl-C and Ctrl-Break itself and decides what they do;
    // the launcher goes on waiting for its exit code.
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // Close, logoff, shutdown: the system ends the launcher once this returns,
    // and the job would then end the target at once. So the target has the
    // time the system gives for it, as if started directly.
    const HANDLE target = s_target.load();
    if (target) WaitForSingleObject(target, INFINITE);
    return TRUE;
}

// A job that ends its processes when its last handle, the launcher's, goes,
// and that the target's own children leave, so that what a target leaves
// running survives the launcher's normal end.
HANDLE makeJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// The name a path beyond MAX_PATH is started by: the \\?\ form of its full
// path (which also turns off the normalisation of "..", "." and "/", done
// here first), \\?\UNC\ for a share.
std::wstring longForm(const std::wstring& path) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    full.resize(GetFullPathNameW(path.c_str(), size, &full[0], nullptr));
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// The 8.3 name of `path`, where its volume keeps them; "" where not.
std::wstring shortForm(const std::wstring& path) {
    const DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (size == 0) return L"";
    std::wstring brief(size, L'\0');
    brief.resize(GetShortPathNameW(path.c_str(), &brief[0], size));
    return brief;
}

// Starts the target suspended in the job, then lets it run; nullptr when it
// could not be started, with the failure reported and its cause in `cause`.
HANDLE createInJob(const std::string& target, std::wstring commandLine, HANDLE job,
                   ZarvoLib::TargetEnd::Cause* cause) {
    // The target gets the launcher's own start-up information: its standard
    // handles, window and title, as a direct start would give them.
    STARTUPINFOW startup{};
    GetStartupInfoW(&startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const auto create = [&](const std::wstring& application) {
        return CreateProcessW(application.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                              CREATE_SUSPENDED, nullptr, nullptr, &startup, &process) != FALSE;
    };
    // The command line keeps the plain name: it is the target's argv[0].
    const std::wstring plain = ZarvoWin::widen(target);
    bool started = false;
    std::string tried;
    if (plain.size() < MAX_PATH) {
        started = create(plain);
    } else {
        // Not every system takes the long form for every name (Wine refuses
        // one over MAX_PATH): the short name is the fallback.
        const std::wstring extended = longForm(plain);
        started = create(extended);
        tried = " (tried " + ZarvoWin::narrow(extended);
        const DWORD error = GetLastError();
        const std::wstring brief = started ? L"" : shortForm(extended);
        if (!started && !brief.empty() && brief.size() < MAX_PATH) {
            started = create(brief);
            tried += " and its short name " + ZarvoWin::narrow(brief);
        } else if (!started) {
            tried += "; it has no short name";
            SetLastError(error);
        }
        tried += ")";
    }
    if (!started) {
        const DWORD error = GetLastError();
        reportFailure("CreateProcess", error, target, tried);
        *cause = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                     ? ZarvoLib::TargetEnd::TargetMissing
                     : ZarvoLib::TargetEnd::TargetUnrunnable;
        return nullptr;
    }
    // Without the job the target still runs; it just outlives a killed launcher.
    if (job && !AssignProcessToJobObject(job, process.hProcess)) {
        const DWORD error = GetLastError();
        ZarvoLog(ZarvoLog::Debug).log()
            << "AssignProcessToJobObject: " << ZarvoLib::errorText(error);
    }
    const bool resumed = ResumeThread(process.hThread) != static_cast<DWORD>(-1);
    if (!resumed) {
        reportFailure("ResumeThread", GetLastError());
        TerminateProcess(process.hProcess, 255);
        CloseHandle(process.hProcess);
    }
    CloseHandle(process.hThread);
    return resumed ? process.hProcess : nullptr;
}

ZarvoLib::TargetEnd startAndWait(const std::string& target, const std::wstring& commandLine) {
    ZarvoLib::TargetEnd end;
    // Without it the launch goes on; only Ctrl-C would end the launcher too.
    if (!SetConsoleCtrlHandler(onConsoleEvent, TRUE)) {
        const DWORD error = GetLastError();
        ZarvoLog(ZarvoLog::Debug).log() << "SetConsoleCtrlHandler: " << ZarvoLib::errorText(error);
    }
    const Handle job(makeJob());
    if (!job.get()) {
        const DWORD error = GetLastError();
        ZarvoLog(ZarvoLog::Debug).log() << "CreateJobObject: " << ZarvoLib::errorText(error);
    }
    const Handle process(createInJob(target, commandLine, job.get(), &end.cause));
    if (!process.get()) return end;
    s_target.store(process.get());
    DWORD code = 0;
    if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0) {
        reportFailure("WaitForSingleObject", GetLastError());
    } else if (!GetExitCodeProcess(process.get(), &code)) {
        reportFailure("GetExitCodeProcess", GetLastError());
    } else {
        end.how = ZarvoLib::TargetEnd::Exited;
        end.code = code;
    }
    // The handle closes here; a late console event finds no target to wait for.
    s_target.store(nullptr);
    return end;
}

}  // namespace

// Windows has no signals, so the caller ends the launcher by the target's
// exit code alone and this start has nothing to hold back for it.
ZarvoLib::TargetEnd ZarvoLib::start(const LaunchPlan& plan, char* const* first, char* const* last,
                                    Afterwards, const std::string* callerText) {
    const std::string line = commandLine(plan, first, last, callerText);
    ZarvoLog(ZarvoLog::Debug).log() << "Command:" << plan.target << " " << line;
    // The record is on disk before the target runs, whatever becomes of the launcher.
    ZarvoLog::flush();

    TargetEnd end;
    if (plan.directory && !SetCurrentDirectoryW(ZarvoWin::widen(*plan.directory).c_str())) {
        reportDirectory(*plan.directory, GetLastError());
        return end;
    }
    end = startAndWait(plan.target, ZarvoWin::widen(line));
    if (end.how == TargetEnd::NotRun) {
        reportTarget(plan.target, plan.otherPlace);
    }
    return end;
}

// A Windows process does not end by a signal, so no target's end leads here.
void ZarvoLib::endBySignal(int signal) {
    ZarvoLog::flush();
    std::_Exit(128 + signal);
}
