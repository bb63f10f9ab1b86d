#include "report.h"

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
