#pragma once

#include <string>
#include <vector>

// The splitting rules a Windows program applies to what follows its name:
// 2n backslashes before a quote give n and toggle quoting, 2n+1 give n and a
// literal quote, other backslashes are literal, unquoted blanks separate.
std::vector<std::string> splitWindowsArgs(const std::string& line);
