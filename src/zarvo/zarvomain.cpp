#include "zarvomain.h"

#include <exception>

#include "zarvo.h"
#include "zarvodata.h"
#include "zarvolib.h"

namespace {

constexpr std::size_t PayloadSize = 2048;

// The launch description. A producer finds this area in a copy of the image
// by its content and writes another text into it, so the array must stay
// whole: `used` keeps it, and the copy below reads it through an opaque
// pointer so the compiler cannot fold its known content away.
__attribute__((used)) const char StartupCommand[PayloadSize] =
    "{\"app\":\"../create-dmg/create-dmg\",\"args\":[],\"env\":[]}";

std::vector<char> payload() {
    const char* area = StartupCommand;
    asm("" : "+r"(area));
    return std::vector<char>(area, area + PayloadSize);
}

}  // namespace

int Zarvo::main(const std::vector<std::string>& commandLine) {
    ZarvoData data;
    try {
        data = ZarvoData(payload());
    } catch (const std::exception& error) {
        // A description that does not decode names no target to start.
        ZarvoLog(ZarvoLog::Error).log() << error.what();
        return 255;
    }

    std::vector<std::string> args;
    if (!commandLine.empty()) args.assign(commandLine.begin() + 1, commandLine.end());

    const int status = ZarvoLib::run(data, args);
    ZarvoLog(ZarvoLog::Debug).log() << "Exit: " << status;
    return status;
}
