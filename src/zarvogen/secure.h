#pragma once

// What the start-up of a static glibc program does, before its main, to the
// environment of a start with elevated rights: it removes the variables
// that could steer the C library (the loader's, the locale's, the resolver's,
// TMPDIR and others), and keeps in GLIBC_TUNABLES only the tunables it
// ignores then. The musl launcher keeps them all. As glibc 2.36 does it.

#include <optional>
#include <string>
#include <vector>

namespace GlibcSecure {

// The variables it removes, in glibc's order.
const std::vector<std::string>& removed();
// What a variable of `value` (none: unset) in the caller's environment is
// when the launcher reads it.
std::optional<std::string> seen(const std::string& name, std::optional<std::string> value);

}  // namespace GlibcSecure
