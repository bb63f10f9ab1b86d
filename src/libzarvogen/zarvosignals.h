#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>

// While a target runs, the launcher stands aside from the terminal's signals
// (the target, in the same process group, gets them itself) and passes on
// requests to stop, so neither outlives the other. The target starts with the
// dispositions and mask the launcher was started with. Everything is put back
// when the guard goes.
class ZarvoSignalGuard {
public:
    ZarvoSignalGuard();
    ~ZarvoSignalGuard();
    ZarvoSignalGuard(const ZarvoSignalGuard&) = delete;
    ZarvoSignalGuard& operator=(const ZarvoSignalGuard&) = delete;

    // Spawn attributes that give the target the launcher's original signals.
    void configure(posix_spawnattr_t* attributes) const;
    // Requests to stop go to `target` from now on, also one that came meanwhile.
    void started(pid_t target);

private:
    static constexpr int Count = 5;
    static const int Signals[Count];
    struct sigaction m_original[Count];
    sigset_t m_originalMask;
    sigset_t m_defaults;
};
