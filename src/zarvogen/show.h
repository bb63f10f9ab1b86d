#pragma once

#include <string>

// Prints what the launcher at `launcher` starts (or, with `json`, its stored
// text); returns the process exit status.
int show(const std::string& launcher, bool json);
