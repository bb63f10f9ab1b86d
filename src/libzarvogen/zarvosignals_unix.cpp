#include <cerrno>

#include "zarvosignals.h"

namespace {

volatile sig_atomic_t s_target = 0;

void forward(int signal) {
    const int savedErrno = errno;
    if (s_target > 0) ::kill(s_target, signal);
    errno = savedErrno;
}

bool ignored(const struct sigaction& action) { return action.sa_handler == SIG_IGN; }

}  // namespace

const int ZarvoSignalGuard::Signals[Count] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD};

// sigaction and sigprocmask fail only for invalid arguments, which these are not.
ZarvoSignalGuard::ZarvoSignalGuard() {
    sigset_t forwarded;
    sigemptyset(&forwarded);
    sigaddset(&forwarded, SIGTERM);
    sigaddset(&forwarded, SIGHUP);
    // Held back until the target's pid is known, so none is lost before it.
    ::sigprocmask(SIG_BLOCK, &forwarded, &m_originalMask);

    sigemptyset(&m_defaults);
    for (int i = 0; i < Count; ++i) {
        const int signal = Signals[i];
        ::sigaction(signal, nullptr, &m_original[i]);
        // One the caller ignored stays ignored, as across an exec.
        if (ignored(m_original[i]) && signal != SIGCHLD) continue;
        sigaddset(&m_defaults, signal);

        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        if (signal == SIGINT || signal == SIGQUIT)
            action.sa_handler = SIG_IGN;
        else if (signal == SIGCHLD)
            action.sa_handler = SIG_DFL;  // else waitpid finds no child
        else
            action.sa_handler = forward;
        ::sigaction(signal, &action, nullptr);
    }
}

ZarvoSignalGuard::~ZarvoSignalGuard() {
    s_target = 0;
    for (int i = 0; i < Count; ++i) ::sigaction(Signals[i], &m_original[i], nullptr);
    ::sigprocmask(SIG_SETMASK, &m_originalMask, nullptr);
}

void ZarvoSignalGuard::configure(posix_spawnattr_t* attributes) const {
    posix_spawnattr_setsigdefault(attributes, &m_defaults);
    posix_spawnattr_setsigmask(attributes, &m_originalMask);
    posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

void ZarvoSignalGuard::started(pid_t target) {
    s_target = target;
    ::sigprocmask(SIG_SETMASK, &m_originalMask, nullptr);
}
