#pragma once

// Amending a launcher: one description that does what two launchers in a
// chain do, so that a second wrap of a program adds to the first instead of
// putting a launcher in front of a launcher.

#include <string>

#include "zarvodata.h"

namespace ZarvoLib {

// The description of one launcher that does what a launcher of `outer`
// placed in front of a launcher of `inner` in the same directory does, the
// outer one starting the inner: the outer environment operations, then the
// inner ones; leading arguments inner then outer, appended ones outer then
// inner; the inner argv[0] decision unless it passes the caller's on, when
// the outer one decides; the outer working directory before the inner one;
// exec where both are, a subreaper where either is. False, with `error`,
// where no one description can say it.
bool amend(const ZarvoData& inner, const ZarvoData& outer, ZarvoData* merged, std::string* error);

}  // namespace ZarvoLib
