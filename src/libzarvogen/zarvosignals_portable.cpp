// Signals where the system does not say who sent one (macOS fills siginfo_t
// from one slot per process, and sigwait gives the number alone). What the
// terminal sends to its foreground group has reached the target already, so
// those signals are not passed on while the launcher's group is in the
// foreground; every other signal is. A signal another process sends to a
// foreground launcher with kill -INT is therefore not passed on, nor is a
// target's signal to its own group told from anybody else's.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "zarvo.h"
#include "zarvolib.h"
#include "zarvosignals.h"

namespace {

bool fromTerminal(int signal) {
    return signal == SIGINT || signal == SIGQUIT || signal == SIGTSTP || signal == SIGWINCH ||
           signal == SIGTTIN || signal == SIGTTOU;
}

// Whether the launcher's group is the foreground group of its terminal.
bool inForeground() {
    // Opened once, never inherited; none when the launcher has no terminal.
    static const int terminal = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return terminal >= 0 && tcgetpgrp(terminal) == getpgrp();
}

void report(const std::string& call) {
    ZarvoLib::reportFailure(call, static_cast<unsigned long>(errno));
}

}  // namespace

const char* const ZarvoSignals::WaitCall = "sigwait";

int ZarvoSignals::takeAndPassOn(const sigset_t& waited, pid_t target) {
    int signal = 0;
    const int error = sigwait(&waited, &signal);
    if (error != 0) {
        errno = error;
        return -1;
    }
    if (signal == SIGCHLD || (fromTerminal(signal) && inForeground())) return signal;
    if (kill(target, signal) != 0) report("passing on signal " + std::to_string(signal));
    return signal;
}

void ZarvoSignals::discardPending(const sigset_t& set) {
    sigset_t pending;
    if (sigpending(&pending) != 0) return;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&set, signal) != 1 || sigismember(&pending, signal) != 1) continue;
        const sigset_t one = ZarvoSignals::only(signal);
        int taken = 0;
        sigwait(&one, &taken);  // pending, so it returns at once
    }
}

void ZarvoSignals::noCoreFile() {
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_CORE, &none) != 0) report("setrlimit");
}

bool ZarvoSignals::adoptOrphans() {
    ZarvoLog(ZarvoLog::Debug).log() << "subreaper: this system has none; orphans go to init";
    return false;
}
