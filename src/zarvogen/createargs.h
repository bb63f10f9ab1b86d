#pragma once

#include <optional>
#include <string>
#include <vector>

#include "making.h"

// One option of create.
struct CreateOption {
    // Op adds one operation of its values; Flags one of the words of its
    // value; Each one of NAME SEP and each word of its third value.
    enum Role { Env, Op, Flags, Each, Template, Force, Exec, Parents, Gui, Console, Amend };
    const char* name;
    std::size_t values;
    Role role;
    std::optional<ZarvoOp::Kind> kind;  // Op, Flags, Each: the operation it adds
    const char* type;                   // its values, for the help
    const char* help;
};

// Every option, in the order the help lists them; `wrap` for wrap's, which
// has --amend besides.
std::vector<CreateOption> createOptions(bool wrap = false);
// The option that adds an operation of `kind`, for messages, and its help.
const char* optionFor(ZarvoOp::Kind kind);
const char* helpFor(ZarvoOp::Kind kind);

// Reads create's words (those after "create"): options, each with its fixed
// number of values taken verbatim, also when they begin with "-"; then
// OUTPUT TARGET ARG..., every one of them after a "--". For wrap the
// operands are PROGRAM ARG..., and PROGRAM is the request's OUTPUT. Returns
// "" or the usage error; `help` is set when help was asked for.
std::string parseCreate(const std::vector<std::string>& words, CreateRequest* request, bool* help,
                        bool wrap = false);
