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

// The description members this launcher reads. A producer writes a member
// only into a launcher that names it here, so an older launcher never
// silently ignores one; the text stands once in the image, outside the area,
// and payload() names it to the compiler, which keeps it through the linker's
// removal of unused data on every object format.
__attribute__((used)) const char Members[] = "zarvo-members: app args env ops";

std::vector<char> payload() {
    const char* area = StartupCommand;
    asm("" : "+r"(area) : "r"(Members));
    return std::vector<char>(area, area + PayloadSize);
}

}  // namespace

int Zarvo::main(const std::vector<std::string>& commandLine) {
    std::vector<char*> argv;
    argv.reserve(commandLine.size() + 1);
    for (const std::string& arg : commandLine) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return main(static_cast<int>(commandLine.size()), argv.data());
}

int Zarvo::main(int argc, char* const* argv) {
    ZarvoData data;
    try {
        data = ZarvoData(payload());
    } catch (const std::exception& error) {
        // A description that does not decode names no target to start.
        ZarvoLog(ZarvoLog::Error).log() << error.what();
        return 255;
    }

    // argv[0] is the launcher's own; the target gets its path there instead.
    char* const* first = argc > 0 ? argv + 1 : argv;
    ZarvoLib::TargetEnd end;
    const int status = ZarvoLib::run(data, first, argv + (argc > 0 ? argc : 0), &end);
    {
        ZarvoLog message = ZarvoLog(ZarvoLog::Debug).log() << "Exit: ";
        // A Windows exit code is 32 bits without a sign: 0xC0000005 is not negative.
        if (end.how == ZarvoLib::TargetEnd::Exited) {
            message << end.code;
        } else {
            message << status;
        }
    }
    // Its caller must see the death, not an exit: a shell, for one, stops a
    // loop only when its command died of Ctrl-C.
    if (end.how == ZarvoLib::TargetEnd::Signaled) ZarvoLib::endBySignal(end.signal);
    // -1 would be an exit code of its own on Windows (0xFFFFFFFF), a target's.
    return end.how == ZarvoLib::TargetEnd::NotRun ? 255 : status;
}
