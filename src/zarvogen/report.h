#pragma once

#include <string>

// How the producer ends and speaks.
enum ExitCode { Success = 0, Failure = 1, UsageError = 2 };

// Prints "zarvogen: <message>" as one line on standard error and returns `code`.
int fail(ExitCode code, const std::string& message);
void warn(const std::string& message);

// `text` as a double-quoted literal: quotes and backslashes escaped, bytes
// that do not print as \xHH, so every byte is visible and nothing is ambiguous.
std::string printable(const std::string& text);

// `text` as it stands, but for bytes that do not print, shown as \xHH.
std::string visible(const std::string& text);
