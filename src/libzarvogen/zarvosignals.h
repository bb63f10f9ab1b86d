#pragma once

// How the Unix launcher takes the signals sent to it while its target runs
// and tells which are meant for the target: one of two files, chosen by the
// build option ZARVO_PORTABLE_SIGNALS. The Linux file tells by the sender
// (siginfo_t's si_code and si_pid); the portable one, for systems that do
// not say who sent a signal (macOS), by the terminal's foreground group.

#include <signal.h>
#include <sys/types.h>

namespace ZarvoSignals {

// The set of the one signal `signal`.
inline sigset_t only(int signal) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    return set;
}

// The call that waits, to name it when it fails.
extern const char* const WaitCall;

// Waits for the next signal of `waited`, which is blocked, and passes it on to
// `target` when it is meant for it. The signal, or -1 with errno set.
int takeAndPassOn(const sigset_t& waited, pid_t target);

// Takes every signal of `set` that is pending now, without waiting.
void discardPending(const sigset_t& set);

// Leaves no core file of the launcher's own, whatever ends it.
void noCoreFile();

// Makes the launcher adopt the orphans its target leaves; false, with the
// reason logged, where the system cannot.
bool adoptOrphans();

}  // namespace ZarvoSignals
