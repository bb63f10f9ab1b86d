#include "report.h"

#include <iostream>

int fail(ExitCode code, const std::string& message) {
    std::cerr << "zarvogen: " << message << '\n';
    return code;
}

void warn(const std::string& message) { std::cerr << "zarvogen: warning: " << message << '\n'; }
