// Signals on Linux: sigwaitinfo says who sent each one, so the launcher
// passes on exactly what another process, or the kernel to the launcher
// alone, meant for the program it stands in for.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "zarvo.h"
#include "zarvolib.h"
#include "zarvosignals.h"

namespace {

// Whether a signal the launcher took is meant for the program it stands in
// for, and reached it alone. What the kernel sends to the whole foreground
// job (Ctrl-C, a window's new size) has reached the target already.
bool meantForTarget(int signal, const siginfo_t& info, pid_t self, pid_t target) {
    if (info.si_code == SI_KERNEL) {
        // A timer its caller armed before the exec, and a terminal's hangup,
        // which the kernel sends to the session's leader alone, with a SIGCONT.
        if (signal == SIGALRM || signal == SIGVTALRM || signal == SIGPROF) return true;
        return (signal == SIGHUP || signal == SIGCONT) && getsid(0) == self;
    }
    const bool sent =
        info.si_code == SI_USER || info.si_code == SI_QUEUE || info.si_code == SI_TKILL;
    // A target's kill(0, ...) reaches its whole group, the launcher included.
    return sent && info.si_pid != self && info.si_pid != target;
}

void report(const std::string& call) {
    ZarvoLib::reportFailure(call, static_cast<unsigned long>(errno));
}

}  // namespace

const char* const ZarvoSignals::WaitCall = "sigwaitinfo";

int ZarvoSignals::takeAndPassOn(const sigset_t& waited, pid_t target) {
    siginfo_t info;
    const int signal = sigwaitinfo(&waited, &info);
    if (signal == -1 || signal == SIGCHLD || !meantForTarget(signal, info, getpid(), target)) {
        return signal;
    }
    // A queued signal keeps the value its sender gave it.
    const int result =
        info.si_code == SI_QUEUE ? sigqueue(target, signal, info.si_value) : kill(target, signal);
    if (result != 0) report("passing on signal " + std::to_string(signal));
    return signal;
}

void ZarvoSignals::discardPending(const sigset_t& set) {
    const timespec now{};
    while (sigtimedwait(&set, nullptr, &now) > 0 || errno == EINTR) {
    }
}

void ZarvoSignals::noCoreFile() {
    // A process that is not dumpable writes no core file, not even through
    // a pipe to a core handler, which ignores the size limit below.
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) report("prctl");
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_CORE, &none) != 0) report("setrlimit");
}

bool ZarvoSignals::adoptOrphans() {
    if (prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0) return true;
    report("prctl");
    return false;
}
