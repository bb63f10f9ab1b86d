#pragma once

#include <string>

// How the producer ends and speaks.
enum ExitCode { Success = 0, Failure = 1, UsageError = 2 };

// Prints "zarvogen: <message>" as one line on standard error and returns `code`.
int fail(ExitCode code, const std::string& message);
void warn(const std::string& message);
