#include "report.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "zarvo.h"
#include "zarvolib.h"

namespace {

// One write a line, so that the lines of producers sharing one standard
// error never interleave; escaped as the launcher escapes its own.
void say(const std::string& line) { ZarvoLib::writeAll(2, ZarvoLog::escape(line) + '\n'); }

}  // namespace

int fail(ExitCode code, const std::string& message) {
    say("zarvogen: " + message);
    return code;
}

void warn(const std::string& message) { say("zarvogen: warning: " + message); }

int printing(int (*body)(int, char**), int argc, char** argv) {
    // The write that fails throws at once, its reason still in errno.
    std::cout.exceptions(std::ios::badbit);
    try {
        const int status = body(argc, argv);
        std::cout.flush();
        return status;
    } catch (const std::ios::failure&) {
        const int error = errno;
        std::cout.exceptions(std::ios::goodbit);
        return fail(Failure, std::string("cannot write to standard output") +
                                 (error ? std::string(": ") + std::strerror(error) : ""));
    }
}
