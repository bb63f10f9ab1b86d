#pragma once

#include <string>
#include <vector>

#include "create.h"

// One option of create.
struct CreateOption {
    enum Role { Env, Op, Template, Force, Exec };
    const char* name;
    std::size_t values;
    Role role;
    ZarvoOp::Kind kind;  // Op: the operation it adds
    const char* type;    // its values, for the help
    const char* help;
};

// Every option, in the order the help lists them.
std::vector<CreateOption> createOptions();
// The option that adds an operation of `kind`, for messages.
const char* optionFor(ZarvoOp::Kind kind);

// Reads create's words (those after "create"): options, each with its fixed
// number of values taken verbatim, also when they begin with "-"; then
// OUTPUT TARGET ARG..., every one of them after a "--". Returns "" or the
// usage error; `help` is set when help was asked for.
std::string parseCreate(const std::vector<std::string>& words, CreateRequest* request, bool* help);
