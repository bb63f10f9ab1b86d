#pragma once

#include <string>

#include "zarvopath.h"

// Where a launcher at `launcher` will find `app`, resolved as the launcher
// itself does: against the real directory of its own file.
std::string resolveTarget(const std::string& launcher, const ZarvoPath& app);

// "executable", or what keeps the launcher from starting it.
std::string targetState(const std::string& resolved);
