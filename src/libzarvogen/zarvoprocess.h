#pragma once

// What each platform's process file supplies to the launch: nothing is
// decided there, only done.

#include <string>

#include "zarvolaunch.h"

namespace ZarvoLib {

// Carries a finished plan out: enters its directory, starts its target with
// the caller's arguments [first, last) in their place, and follows it to its
// end. Failures are reported as they happen. `callerText`, on Windows: the
// caller's arguments as written, in place of the range.
TargetEnd start(const LaunchPlan& plan, char* const* first, char* const* last,
                Afterwards afterwards, const std::string* callerText);

// Ends the process by `signal`, as the target it stands in for ended: the log
// written out, no core file of its own. Exits with 128 + `signal` in the
// unlikely case that the signal does not end it.
[[noreturn]] void endBySignal(int signal);

}  // namespace ZarvoLib
