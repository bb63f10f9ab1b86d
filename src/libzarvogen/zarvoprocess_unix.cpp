// Carrying out a finished launch plan on Unix: the launcher enters the
// plan's directory, starts the target (zarvospawn) and follows it to its end.
// The plan decided what is started, with which arguments and variables.
// While the target runs, the launcher blocks the signals it cares about and
// takes them one at a time (zarvosignals). No handler runs, so passing
// signals on, following a stopped target and reporting all happen in
// ordinary code, on one thread.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "zarvo.h"
#include "zarvolib.h"
#include "zarvoprocess.h"
#include "zarvosignals.h"
#include "zarvospawn.h"

using ZarvoSignals::discardPending;

extern char** environ;

namespace {

void reportFailure(const char* call, int error) {
    ZarvoLib::reportFailure(call, static_cast<unsigned long>(error));
}

// Reports a failed call that returned -1 with errno; true when it succeeded.
bool check(int result, const char* call) {
    if (result != -1) return true;
    reportFailure(call, errno);
    return false;
}

// What another process sends to the launcher while the target runs is meant
// for the program it stands in for, so every signal is waited for and passed
// on, the fault signals too (a supervisor's watchdog sends SIGABRT): a fault
// of the launcher's own is delivered by the system whether or not it is
// blocked, and ends the launcher as before. SIGKILL and SIGSTOP cannot be
// taken, and SIGCHLD tells of the target itself. The C library keeps its own
// real-time signals out.
sigset_t waitedSignals() {
    sigset_t set;
    sigfillset(&set);
    sigdelset(&set, SIGKILL);
    sigdelset(&set, SIGSTOP);
    return set;
}

// The launcher's signal state while its target runs, and the caller's state
// to give the target and to put back afterwards.
class SignalState {
public:
    SignalState() : m_waited(waitedSignals()) {}
    ~SignalState() { restore(); }
    SignalState(const SignalState&) = delete;
    SignalState& operator=(const SignalState&) = delete;

    // Blocked from before the start, so that nothing sent before the target's
    // pid is known is lost. False, with the failure reported, when it cannot be.
    bool take() {
        if (!check(sigprocmask(SIG_BLOCK, &m_waited, &m_callerMask), "sigprocmask")) return false;
        m_blocked = true;
        // An ignored SIGCHLD lets the system reap the target before its status is read.
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        if (!check(sigaction(SIGCHLD, &standard, &m_callerChild), "sigaction")) return false;
        m_childSet = true;
        return true;
    }

    void restore() {
        if (m_childSet) check(sigaction(SIGCHLD, &m_callerChild, nullptr), "sigaction");
        m_childSet = false;
        if (!m_blocked) return;
        m_blocked = false;
        // A signal that arrives after the target has ended has no program to
        // reach, as it would have none had the target been started directly.
        // The launcher discards it, because unblocking it would end the
        // launcher instead.
        discardPending(m_waited);
        check(sigprocmask(SIG_SETMASK, &m_callerMask, nullptr), "sigprocmask");
    }

    // Leaves the signals blocked for the rest of the process, which ends as
    // its target did: one that came now could only end it in another way.
    void keepBlocked() { m_blocked = false; }

    const sigset_t& waited() const { return m_waited; }
    const sigset_t& callerMask() const { return m_callerMask; }

private:
    sigset_t m_waited;
    sigset_t m_callerMask;
    struct sigaction m_callerChild {};
    bool m_blocked = false;
    bool m_childSet = false;
};

// The interpreter that the #! line of the file at `path` names, or "".
std::string interpreterOf(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "";
    char head[256];
    const ssize_t length = ::read(fd, head, sizeof head);
    ::close(fd);
    if (length <= 0) return "";
    const std::string line =
        ZarvoLib::interpreterLine(std::string(head, static_cast<std::size_t>(length)));
    return line.substr(0, line.find_first_of(" \t"));
}

// What a failed start says of its target, as a shell tells "not found"
// (127) from "cannot run" (126).
ZarvoLib::TargetEnd::Cause causeOf(int error) {
    return error == ENOENT || error == ENOTDIR ? ZarvoLib::TargetEnd::TargetMissing
                                               : ZarvoLib::TargetEnd::TargetUnrunnable;
}

// Says what the launcher tried to start, so that a missing target, a missing
// interpreter and a launcher copied into the wrong directory can be told apart.
void reportTargetOf(const char* path, int error, const std::string& otherPlace) {
    ZarvoLog message = ZarvoLib::reportTarget(path, otherPlace);
    // ENOENT for a file that exists means that the program meant to run it
    // (its #! interpreter or its loader) is missing.
    if (error != ENOENT || ::access(path, F_OK) != 0) return;
    const std::string interpreter = interpreterOf(path);
    if (!interpreter.empty()) {
        message << " (its #! line names " << interpreter << ", which was not found)";
    } else {
        message << " (it exists; the interpreter or loader it needs was not found)";
    }
}

// Whether the launcher can stop by `signal` itself. The system drops a
// terminal stop signal in an orphaned process group; the group is surely not
// orphaned while the launcher's parent is in another group of its session.
bool stopsByItself(int signal) {
    struct sigaction action {};
    if (!check(sigaction(signal, nullptr, &action), "sigaction")) return false;
    if (action.sa_handler != SIG_DFL) return false;
    const pid_t parent = getppid();
    return getpgid(parent) != getpgrp() && getsid(parent) == getsid(0);
}

// Stops the launcher as its target stopped, so that the caller, a shell,
// sees the job stopped and takes its terminal back. Returns once continued,
// true; false at once where the launcher cannot stop: the system never stops
// a pid namespace's process 1 by a signal of its own.
bool stopLike(int stopSignal) {
    if (getpid() == 1) return false;
    if (stopSignal == SIGSTOP || !stopsByItself(stopSignal)) {
        check(raise(SIGSTOP), "raise");
    } else {
        const sigset_t one = ZarvoSignals::only(stopSignal);
        // The signal stays pending while it is blocked; unblocking it lets the
        // kernel take it and stop the launcher.
        check(raise(stopSignal), "raise");
        check(sigprocmask(SIG_UNBLOCK, &one, nullptr), "sigprocmask");
        check(sigprocmask(SIG_BLOCK, &one, nullptr), "sigprocmask");
    }
    // The SIGCONT that woke the launcher was sent to the whole job, so the
    // launcher drops it; takeChanges continues the target itself.
    discardPending(ZarvoSignals::only(SIGCONT));
    return true;
}

// Takes every change of the target's state; with `reaping`, also reaps every
// other child, the orphans handed to the launcher. True once the target has
// ended, or when it cannot be waited for (`failure` then says why).
bool takeChanges(pid_t target, bool reaping, ZarvoLib::TargetEnd* end, std::string* failure) {
    bool continued = false;  // the launcher stopped as the target did, and was continued
    for (;;) {
        int status = 0;
        const pid_t changed =
            waitpid(reaping ? -1 : target, &status, WNOHANG | WUNTRACED | WCONTINUED);
        if (changed == -1 && errno == EINTR) continue;
        if (changed == -1) {
            *failure = "Zarvo: waitpid error";
            return true;
        }
        if (changed == 0) break;
        if (changed != target) continue;
        if (WIFEXITED(status)) {
            end->how = ZarvoLib::TargetEnd::Exited;
            end->code = static_cast<std::uint32_t>(WEXITSTATUS(status));
            return true;
        }
        if (WIFSIGNALED(status)) {
            end->how = ZarvoLib::TargetEnd::Signaled;
            end->signal = WTERMSIG(status);
            end->coreDumped = WCOREDUMP(status);
            return true;
        }
        if (WIFSTOPPED(status)) {
            // A launcher that cannot stop leaves the target stopped, for
            // whoever stopped it to continue it, as no shell waits on it.
            continued = stopLike(WSTOPSIG(status));
        } else if (WIFCONTINUED(status)) {
            continued = false;
        }
    }
    // The launcher was continued and the target was not, so the launcher continues it.
    if (continued) check(kill(target, SIGCONT), "kill");
    return false;
}

// Waits for the target to end; "" or what failed.
std::string follow(pid_t target, bool reaping, const sigset_t& waited, ZarvoLib::TargetEnd* end) {
    for (;;) {
        const int signal = ZarvoSignals::takeAndPassOn(waited, target);
        if (signal == -1) {
            if (errno == EINTR) continue;
            return ZarvoLib::failure(ZarvoSignals::WaitCall, static_cast<unsigned long>(errno));
        }
        if (signal != SIGCHLD) continue;
        std::string failure;
        if (takeChanges(target, reaping, end, &failure)) return failure;
    }
}

// Once the target runs, the launcher holds none of the caller's pipes and
// sockets open: a target that closes its output to say "done", or its input
// to say "no more", is seen doing so at once, not when the launcher ends.
// /dev/null takes each one's number, so that nothing opened later gets it.
// A terminal (which job control needs) and a file stay: closing them tells
// nobody anything. What the launcher still reports goes to its log then.
void letGoOfPipes() {
    int null = -1;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        struct stat info {};
        if (fstat(fd, &info) != 0 || !(S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) continue;
        if (null < 0) null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null < 0 || dup2(null, fd) < 0) return;
    }
    if (null > STDERR_FILENO) ::close(null);
}

ZarvoLib::TargetEnd startAndFollow(const char* path, const std::string& otherPlace,
                                   char* const* argv, bool subreaper,
                                   ZarvoLib::Afterwards afterwards) {
    ZarvoLib::TargetEnd end;
    // Orphans are handed to the init of a pid namespace, and to a subreaper:
    // left unreaped, they would stay zombies as long as the launcher runs.
    const bool reaping = (subreaper && ZarvoSignals::adoptOrphans()) || getpid() == 1;
    SignalState signals;
    if (!signals.take()) return end;
    pid_t pid = 0;
    const ZarvoSpawn::Failure spawned = ZarvoSpawn::spawn(path, argv, signals.callerMask(), &pid);
    // A library call's caller keeps its descriptors.
    if (spawned.error == 0 && afterwards == ZarvoLib::Afterwards::EndProcess) letGoOfPipes();
    const std::string waitFailure =
        spawned.error == 0 ? follow(pid, reaping, signals.waited(), &end) : "";
    if (afterwards == ZarvoLib::Afterwards::EndProcess) {
        // The launcher will end as the target did, so it keeps every signal
        // blocked while it writes its last report.
        signals.keepBlocked();
    } else {
        // A report that blocks can then be interrupted as the caller expects.
        signals.restore();
    }
    if (spawned.error != 0) {
        reportFailure(spawned.call, spawned.error);
        reportTargetOf(path, spawned.error, otherPlace);
        if (spawned.ofTarget) end.cause = causeOf(spawned.error);
    } else if (!waitFailure.empty()) {
        ZarvoLog(ZarvoLog::Error).log() << waitFailure;
        reportTargetOf(path, 0, "");
    }
    return end;
}

// Replaces the launcher with the target: the same process, so nothing
// stands between the caller and it. Returns only when that failed.
ZarvoLib::TargetEnd become(const char* path, const std::string& otherPlace, char* const* argv) {
    ::execve(path, argv, environ);
    const int error = errno;
    ZarvoLib::TargetEnd end;
    reportFailure("execve", error);
    end.cause = causeOf(error);
    reportTargetOf(path, error, otherPlace);
    return end;
}

}  // namespace

// The caller's text is a Windows notion: a Unix program gets its arguments as words.
ZarvoLib::TargetEnd ZarvoLib::start(const LaunchPlan& plan, char* const* first, char* const* last,
                                    Afterwards afterwards, const std::string*) {
    const std::vector<char*> argv = plan.argv(first, last);
    {
        ZarvoLog command = ZarvoLog(ZarvoLog::Debug).log() << "Command:" << plan.target;
        for (std::size_t i = 0; i + 1 < argv.size(); ++i) command << " " << argv[i];
    }
    // The record is on disk before the target runs, whatever becomes of the launcher.
    ZarvoLog::flush();

    if (plan.directory && ::chdir(plan.directory->c_str()) != 0) {
        TargetEnd end;
        reportDirectory(*plan.directory, static_cast<unsigned long>(errno));
        return end;
    }
    if (plan.exec) return become(plan.target.c_str(), plan.otherPlace, argv.data());
    return startAndFollow(plan.target.c_str(), plan.otherPlace, argv.data(), plan.subreaper,
                          afterwards);
}

void ZarvoLib::endBySignal(int signal) {
    ZarvoLog::flush();
    // A core file would be the launcher's, not the target's, which wrote its own.
    ZarvoSignals::noCoreFile();
    // SIGKILL has no other action and cannot be blocked.
    if (signal != SIGKILL) {
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        check(sigaction(signal, &standard, nullptr), "sigaction");
        const sigset_t one = ZarvoSignals::only(signal);
        check(sigprocmask(SIG_UNBLOCK, &one, nullptr), "sigprocmask");
    }
    check(raise(signal), "raise");
    _exit(128 + signal);
}
