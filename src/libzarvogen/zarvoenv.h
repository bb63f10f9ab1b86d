#pragma once

// The process's environment, as the launch reads and changes it
// (zarvoenv_unix, zarvoenv_win).

#include <string>

namespace ZarvoLib {

// "" for an unset variable.
std::string getenv(const std::string& name);
// A name the system refuses (empty, or holding '=') is skipped: the launch goes on.
// Replaces the first entry of the name and removes any later ones.
void setenv(const std::string& name, const std::string& value);
// Removes every entry of the name.
void unsetenv(const std::string& name);
// Removes the entries of the name after its first.
void keepFirst(const std::string& name);

}  // namespace ZarvoLib
