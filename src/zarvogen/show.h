#pragma once

#include <string>
#include <vector>

enum class ShowForm {
    Text,  // the description and what the launcher computes from it
    Json,  // the stored description text
    Plan,  // the launch plan, as one JSON object
};

// Prints what the launcher at `launcher` starts, in the caller's environment,
// when given `args` (none: the text shows where they go); returns the process
// exit status.
int show(const std::string& launcher, ShowForm form, const std::vector<std::string>& args);
