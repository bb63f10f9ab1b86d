#pragma once

#include <string>

// How the producer ends and speaks.
enum ExitCode { Success = 0, Failure = 1, UsageError = 2 };

// Prints "zarvogen: <message>" as one line on standard error and returns `code`.
int fail(ExitCode code, const std::string& message);
void warn(const std::string& message);
// Runs the producer's `body` and returns its status, unless what it printed
// could not all be written (a full disk, a closed pipe), which is a failure
// of its own, told by the system's reason for the first write that failed.
int printing(int (*body)(int, char**), int argc, char** argv);
