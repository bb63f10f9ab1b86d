#pragma once

#include <string>
#include <vector>

#include "zarvopath.h"

class ZarvoData;

// The services that touch the operating system.
namespace ZarvoLib {

const std::string& versionText();

// Each translation unit holds its own copy, so no unit depends on another
// unit's static initialisation having run first.
static const std::string version = versionText();

// Sets the description's variables, starts its target with its arguments
// followed by `args`, waits, and returns the target's status; -1 when the
// target cannot be started or waited for.
int run(const ZarvoData& data, const std::vector<std::string>& args);
// The same on argument strings the caller already holds, such as its own
// argv, so that a long command line is not copied on its way to the target.
int run(const ZarvoData& data, char* const* first, char* const* last);

// The absolute path of the running executable, computed once. Ends the
// process with status 1 when it cannot be found: nothing relative can run.
ZarvoPath binaryName();

// Creates `path` readable and writable by its owner only, if it is missing.
void createPrivateFile(const std::string& path);

// "" for an unset variable.
std::string getenv(const std::string& name);

}  // namespace ZarvoLib
