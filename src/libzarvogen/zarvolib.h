#pragma once

#include <cstddef>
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

// The launch as a library call: sets the description's variables, starts its
// target with its arguments followed by `args`, waits, and returns the
// target's status (runStatus); -1 when it cannot be started or waited for.
// While the target runs, signals that other processes send to the launcher
// are passed on to it, and the launcher stops when it stops.
int run(const ZarvoData& data, const std::vector<std::string>& args);

// Pointers to `strings`, null-terminated, as argv and the C calls take them.
std::vector<char*> pointers(const std::vector<std::string>& strings);

// "Zarvo: CALL: reason": how a failed system call is named, `error` being the
// platform's error number (errno; on Windows, GetLastError's code).
std::string failure(const std::string& call, unsigned long error);
// Reports that failure as an error of the launch: the one way a failed call is told.
void reportFailure(const std::string& call, unsigned long error);
// The system's text for such an error number.
std::string errorText(unsigned long error);

// Ends the process by `signal`, as the target it stands in for ended: the log
// written out, no core file of its own. Exits with 128 + `signal` in the
// unlikely case that the signal does not end it.
[[noreturn]] void endBySignal(int signal);

// Opens the log file for appending, creating it readable by its owner only.
// The descriptor is never 0, 1 or 2 and is closed on exec, so a target sees
// exactly the descriptors its caller gave; the open never blocks (a FIFO
// without a reader fails). -1 with errno on failure; -1 with `refusal` set
// to NotOwnLogFile for a file that is there but is no log to write to.
int openLogFile(const std::string& path, const char** refusal);
inline constexpr const char* NotOwnLogFile = "not a regular file that this user owns";
// Writes all `size` bytes, at `offset` when one is given (else where the
// file stands, its end for one opened to append), going on after short
// writes and interruptions; false with errno set.
bool writeAll(int fd, const char* data, std::size_t size, long long offset = -1);
// The same for the log, which gives up quietly on an error: there is nowhere
// left to report it.
inline void writeAll(int fd, const std::string& text) { writeAll(fd, text.data(), text.size()); }

// Whether `path` is a file this process could start as a program.
bool isProgram(const std::string& path);

}  // namespace ZarvoLib
