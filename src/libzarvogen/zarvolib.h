#pragma once

// The version, the failure texts and the log file's own I/O, which the
// launcher and the producer share. Only the translation units that use them
// include this header, since each of those holds its own copy of the version.

#include <cstddef>
#include <string>

#include "zarvo.h"

namespace ZarvoLib {

const std::string& versionText();

// Each translation unit holds its own copy, so no unit depends on another
// unit's static initialisation having run first.
static const std::string version = versionText();

// The system's text for an error number: errno, or on Windows GetLastError's code.
std::string errorText(unsigned long error);
// "Zarvo: CALL: reason": how a failed system call is named, `error` being the
// platform's error number.
inline std::string failure(const std::string& call, unsigned long error) {
    return "Zarvo: " + call + ": " + errorText(error);
}
// Reports that failure as an error of the launch: the one way a failed call is told.
inline void reportFailure(const std::string& call, unsigned long error) {
    ZarvoLog(ZarvoLog::Error).log() << failure(call, error);
}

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

}  // namespace ZarvoLib
