#pragma once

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

// Sets the description's variables, starts its target with its arguments
// followed by `args`, waits, and returns the target's status; -1 when the
// target cannot be started or waited for.
int run(const ZarvoData& data, const std::vector<std::string>& args);
// The same on argument strings the caller already holds, such as its own
// argv, so that a long command line is not copied on its way to the target.
int run(const ZarvoData& data, char* const* first, char* const* last);

// The absolute path of the running executable, computed once. Ends the
// process with status 1 when it cannot be found: nothing relative can run.
ZarvoPath binaryName();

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

}  // namespace ZarvoLib
