#pragma once

#include <string>
#include <vector>

#include "create.h"

// Reads create's words (those after "create"): options, each with its fixed
// number of values taken verbatim, also when they begin with "-"; then
// OUTPUT TARGET ARG..., every one of them after a "--". Returns "" or the
// usage error; `help` is set when help was asked for.
std::string parseCreate(const std::vector<std::string>& words, CreateRequest* request, bool* help);
