#pragma once

#include <optional>
#include <string>
#include <vector>

class ZarvoData;

namespace ZarvoLib {

// What the description's operations leave for the start itself.
struct LaunchExtras {
    std::optional<std::string> argv0;      // the target's first word, instead of its path
    std::optional<std::string> directory;  // absolute: where the target runs
    std::vector<std::string> added;        // after the description's arguments
    std::vector<std::string> appended;     // after the caller's
};

// The part of a launch before the start that every platform shares: sets the
// description's variables, then applies its operations in order.
LaunchExtras prepare(const ZarvoData& data);

}  // namespace ZarvoLib
