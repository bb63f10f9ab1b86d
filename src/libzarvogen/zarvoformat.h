#pragma once

// Command lines by the Windows convention: how the Windows launcher renders
// the words it starts its target with, and what it passes on as its caller
// wrote it. Platform-free, so that the Linux producer shows a Windows
// launcher's line as the launcher builds it. ZarvoData's quote() is the rule
// for one word.

#include <string>
#include <vector>

#include "zarvolaunch.h"

namespace ZarvoLib {

// How a program's own name, argv[0], is written first on a Windows command
// line. CommandLineToArgvW and the C runtime read that word without escapes,
// up to the next quote where it begins with one, else up to a blank: so it
// is written as it stands, in quotes where it holds a blank or is empty. No
// first word can carry a quote (create refuses one for a Windows launcher).
std::string firstWord(const std::string& argv0);

// The words up to a null entry as one command line by the Windows convention
// (the splitting rules of CommandLineToArgvW), as CreateProcessW takes it:
// the first by firstWord's rule, every other one by quote's.
std::string commandLine(char* const* words);

// What the caller of a Windows program wrote after its argv[0] in `line`, as
// the C runtime ends argv[0] (quotes toggle, no escapes, a blank outside
// quotes ends it) and skips the blanks after it: the text a direct start
// would give the program.
std::string callerText(const std::string& line);
// Whether `text` ends inside a quote by the C runtime's splitting rules, so
// that a word after it would be swallowed into its last argument.
bool endsInQuote(const std::string& text);
// A Windows target's command line: `before` (null-terminated) rendered, then
// the caller's `text` exactly as written, then `after` rendered; an open
// quote that `text` ends in is closed first when words follow.
std::string commandLine(char* const* before, const std::string& text,
                        const std::vector<std::string>& after);
// The command line a Windows launcher gives the target of `plan`: with the
// caller's `text` as written when given, else with the caller's arguments
// [first, last) rendered.
std::string commandLine(const LaunchPlan& plan, char* const* first, char* const* last,
                        const std::string* text);

}  // namespace ZarvoLib
