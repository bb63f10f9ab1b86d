#pragma once

// What each platform's process file supplies to the launch: nothing is
// decided there, only done.

#include <string>

#include "zarvo.h"
#include "zarvolaunch.h"

namespace ZarvoLib {

// Carries a finished plan out: enters its directory, starts its target with
// the caller's arguments [first, last) in their place, and follows it to its
// end. Failures are reported as they happen. `callerText`, on Windows: the
// caller's arguments as written, in place of the range.
TargetEnd start(const LaunchPlan& plan, char* const* first, char* const* last,
                Afterwards afterwards, const std::string* callerText);

// The line that follows every launch that did not start, naming what was
// tried: "Zarvo: target: PATH", open so that a reason can follow.
ZarvoLog reportTarget(const std::string& target, const std::string& otherPlace = "");
// "Zarvo: cannot enter the working directory DIR: reason".
void reportDirectory(const std::string& directory, unsigned long error);

}  // namespace ZarvoLib
