#pragma once

// How the Unix launcher starts its target: one file a system. Linux starts
// it by a clone of its own, so that the target dies with a launcher that is
// killed; elsewhere posix_spawn starts it.

#include <signal.h>
#include <sys/types.h>

namespace ZarvoSpawn {

// A failed start: the call that failed and its error number.
struct Failure {
    const char* call = nullptr;
    int error = 0;
    bool ofTarget = false;  // the start itself failed: the error says something of the target
};

// Starts the program `path` with `argv`, this process's environment and
// the signal mask `mask`, every signal this process handles set back to its
// default and every ignored one left ignored, as a direct start from the
// caller would have them. Its pid goes to `pid`; the error is 0 on success.
Failure spawn(const char* path, char* const* argv, const sigset_t& mask, pid_t* pid);

}  // namespace ZarvoSpawn
