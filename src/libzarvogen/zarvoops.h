#pragma once

// The table of every operation a description may hold, for the decoder, the
// plan's helpers and the launcher's member marker, which is made from it at
// compile time.

#include <cstddef>
#include <iterator>

#include "zarvodata.h"

namespace ZarvoOps {

// Every operation's traits, one row each: a new operation is a row here, a
// case in the plan, and an option of the producer's that writes it. The
// launcher's member marker is made from this table too.
struct OpShape {
    ZarvoOp::Kind kind;
    const char* name;
    int values;  // how many elements follow the name; -1: one or more
    const char* operands;
    bool variable;            // its first value names a variable
    bool argv0;               // it decides the target's argv[0]
    ZarvoOp::Kind unchecked;  // the form that writes its value as given; itself for most
};

using Op = ZarvoOp;
inline constexpr OpShape Shapes[] = {
    {Op::Set, "set", 2, "NAME VALUE", true, false, Op::Set},
    {Op::Default, "default", 2, "NAME VALUE", true, false, Op::Default},
    {Op::Unset, "unset", 1, "NAME", true, false, Op::Unset},
    {Op::Prefix, "prefix", 3, "NAME SEP VALUE", true, false, Op::PrefixUnchecked},
    {Op::Suffix, "suffix", 3, "NAME SEP VALUE", true, false, Op::SuffixUnchecked},
    {Op::Chdir, "chdir", 1, "DIR", false, false, Op::Chdir},
    {Op::Argv0, "argv0", 1, "TEXT", false, true, Op::Argv0},
    {Op::Add, "add", -1, "ARG...", false, false, Op::Add},
    {Op::Append, "append", -1, "ARG...", false, false, Op::Append},
    {Op::Argv0Inherit, "argv0-inherit", 0, "nothing", false, true, Op::Argv0Inherit},
    {Op::Argv0Resolve, "argv0-resolve", 0, "nothing", false, true, Op::Argv0Resolve},
    {Op::PrefixUnchecked, "prefix-unchecked", 3, "NAME SEP VALUE", true, false,
     Op::PrefixUnchecked},
    {Op::SuffixUnchecked, "suffix-unchecked", 3, "NAME SEP VALUE", true, false,
     Op::SuffixUnchecked},
    {Op::Subreaper, "subreaper", 0, "nothing", false, false, Op::Subreaper},
};

// The table is in the enum's order, so a kind is its own index.
inline constexpr bool inOrder() {
    for (std::size_t i = 0; i < std::size(Shapes); ++i) {
        if (Shapes[i].kind != static_cast<ZarvoOp::Kind>(i)) return false;
    }
    return std::size(Shapes) == ZarvoOp::Subreaper + 1;
}
static_assert(inOrder(), "one row per operation, in the order of ZarvoOp::Kind");

}  // namespace ZarvoOps
