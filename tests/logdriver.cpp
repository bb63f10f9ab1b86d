// Emits log messages as its arguments say, so tests can watch what reaches
// standard error and the log file of a whole process, from its first message
// to its exit.
#include <string>

#include "zarvo.h"

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

void perform(const std::string& step) {
    if (startsWith(step, "debug:")) {
        ZarvoLog(ZarvoLog::Debug).log() << step.substr(6);
    } else if (startsWith(step, "error:")) {
        ZarvoLog(ZarvoLog::Error).log() << step.substr(6);
    } else if (step == "enable" || step == "disable") {
        ZarvoLog::setLoggingEnabled(step == "enable");
    } else if (step == "number") {
        ZarvoLog(ZarvoLog::Debug).log() << "n=" << -42 << " " << 7u;
    } else if (step == "zero-byte") {
        ZarvoLog(ZarvoLog::Debug).log() << std::string("before\0after", 12);
    } else if (step == "copies") {
        ZarvoLog first = ZarvoLog(ZarvoLog::Debug).log() << "copied";
        ZarvoLog second(first);
        {
            ZarvoLog third(second);
            third << " once";
        }
        second << " only";
    } else if (step == "switch-on") {
        ZarvoLog message(ZarvoLog::Debug);
        message.log() << "before";
        ZarvoLog::setLoggingEnabled(true);
        message << "after";
    } else if (step == "switch-off") {
        ZarvoLog message(ZarvoLog::Debug);
        message.log() << "dropped";
        ZarvoLog::setLoggingEnabled(false);
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) perform(argv[i]);
    return 0;
}
