#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zarvopath.h"

class ZarvoData;

// The services that touch the operating system.
namespace ZarvoLib {

const std::string& versionText();

// Each translation unit holds its own copy, so no unit depends on another
// unit's static initialisation having run first.
static const std::string version = versionText();

// How a target ended.
struct TargetEnd {
    enum How { NotRun, Exited, Signaled };
    How how = NotRun;  // NotRun: it could not be started or waited for
    // Exited: the status it exited with, as much of it as the system keeps.
    std::uint32_t code = 0;
    int signal = 0;  // Signaled: the signal that ended it
    bool coreDumped = false;

    // The launcher's status for it: the exit status; the signal number, plus
    // 128 with a core dump; -1 when it did not run.
    int status() const {
        if (how == Exited) return static_cast<int>(code);
        if (how == Signaled) return signal + (coreDumped ? 128 : 0);
        return -1;
    }
};

// Sets the description's variables, starts its target with its arguments
// followed by `args`, waits, and returns the target's status; -1 when the
// target cannot be started or waited for. While the target runs, signals
// that other processes send to the launcher are passed on to it, and the
// launcher stops when it stops.
int run(const ZarvoData& data, const std::vector<std::string>& args);
// The same on argument strings the caller already holds, such as its own
// argv, so that a long command line is not copied on its way to the target.
// `end`, when given, tells how the target ended.
int run(const ZarvoData& data, char* const* first, char* const* last, TargetEnd* end = nullptr);

// Ends the process by `signal`, as the target it stands in for ended: the log
// written out, no core file of its own. Exits with 128 + `signal` in the
// unlikely case that the signal does not end it.
[[noreturn]] void endBySignal(int signal);

// The absolute path of the running executable, computed once. Ends the
// process with status 1 when it cannot be found: nothing relative can run.
ZarvoPath binaryName();
// What the system tells of it, each time asked; empty when it tells nothing usable.
ZarvoPath ownPath();

// Opens the log file for appending, creating it readable by its owner only.
// The descriptor is never 0, 1 or 2 and is closed on exec, so a target sees
// exactly the descriptors its caller gave; the open never blocks (a FIFO
// without a reader fails). -1 with errno on failure.
int openLogFile(const std::string& path);
// Writes all of `text`, going on after short writes and interruptions; gives
// up quietly on an error, since there is nowhere left to report it.
void writeAll(int fd, const std::string& text);

// Whether the process runs with rights its caller does not have (setuid,
// setgid, file capabilities): then the caller's environment is not trusted.
bool elevated();

// "" for an unset variable.
std::string getenv(const std::string& name);
// A name the system refuses (empty, or holding '=') is skipped: the launch goes on.
void setenv(const std::string& name, const std::string& value);
void unsetenv(const std::string& name);

}  // namespace ZarvoLib
