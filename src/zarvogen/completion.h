#pragma once

#include <string>

// Prints the completion of zarvogen's commands and options for `shell`
// (bash, zsh or fish), made from the option table; returns the exit status.
int printCompletion(const std::string& shell);
