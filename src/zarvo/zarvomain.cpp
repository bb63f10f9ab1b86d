#include "zarvomain.h"

#include <exception>

#include "zarvo.h"
#include "zarvodata.h"
#include "zarvolaunch.h"
#include "zarvolib.h"

namespace {

// The launch description. A producer finds this area in a copy of the image
// by its content and writes another text into it, so the array must stay
// whole: `used` keeps it, and the copy below reads it through an opaque
// pointer so the compiler cannot fold its known content away.
__attribute__((used)) const char StartupCommand[ZarvoData::AreaSize] =
    "{\"app\":\"../create-dmg/create-dmg\",\"args\":[],\"env\":[]}";

// The description members this launcher reads and the operations it
// performs. A producer writes one only into a launcher that names it here,
// so an older launcher never silently ignores one; the text stands once in the image, outside the
// area, and payload() names it to the compiler, which keeps it through the linker's removal of
// unused data on every object format.
#ifdef ZARVO_HAS_SUBREAPER
#define ZARVO_SUBREAPER " subreaper"
#else
#define ZARVO_SUBREAPER ""
#endif
__attribute__((used)) const char Members[] =
    "zarvo-members: app args env ops exec; operations: set default unset prefix suffix chdir "
    "argv0 add append argv0-inherit argv0-resolve prefix-unchecked "
    "suffix-unchecked" ZARVO_SUBREAPER;

std::vector<char> payload() {
    const char* area = StartupCommand;
    asm("" : "+r"(area) : "r"(Members));
    return std::vector<char>(area, area + ZarvoData::AreaSize);
}

// The launcher's own end, the one place an end becomes a process status:
// the target's exit status, or its death by a signal re-enacted. A target
// that did not run gives what a shell gives, 127 when it was not found and
// 126 when it could not be run (255 would make xargs give up the whole run);
// 255 is left for a launcher that failed itself.
int finish(const ZarvoLib::TargetEnd& end) {
    ZarvoLog(ZarvoLog::Debug).log() << "Exit: " << ZarvoLib::runStatus(end);
    switch (end.how) {
        case ZarvoLib::TargetEnd::Exited:
            // All 32 bits on Windows, where 0xC0000005 is an exit code like any other.
            return static_cast<int>(end.code);
        case ZarvoLib::TargetEnd::Signaled:
            // Its caller must see the death, not an exit: a shell, for one,
            // stops a loop only when its command died of Ctrl-C.
            ZarvoLib::endBySignal(end.signal);
        case ZarvoLib::TargetEnd::NotRun:
            break;
    }
    if (end.cause == ZarvoLib::TargetEnd::TargetMissing) return 127;
    if (end.cause == ZarvoLib::TargetEnd::TargetUnrunnable) return 126;
    // -1 would be an exit code of its own on Windows (0xFFFFFFFF), a target's.
    return 255;
}

}  // namespace

int Zarvo::main(const std::vector<std::string>& commandLine) { return main(commandLine, nullptr); }

int Zarvo::main(const std::vector<std::string>& commandLine, const std::string* callerText) {
    const std::vector<char*> argv = ZarvoLib::pointers(commandLine);
    return main(static_cast<int>(commandLine.size()), argv.data(), callerText);
}

int Zarvo::main(int argc, char* const* argv, const std::string* callerText) {
    ZarvoData data;
    try {
        data = ZarvoData(payload());
    } catch (const std::exception& error) {
        // A description that does not decode names no target to start.
        ZarvoLog(ZarvoLog::Error).log() << error.what();
        return 255;
    }
    // argv[0] is the launcher's own; the target gets its path there instead,
    // unless the description says to pass it on.
    char* const* first = argc > 0 ? argv + 1 : argv;
    return finish(ZarvoLib::launch(data, argc > 0 ? argv[0] : nullptr, first,
                                   argv + (argc > 0 ? argc : 0), ZarvoLib::Afterwards::EndProcess,
                                   callerText));
}
