#include "zarvomain.h"

#include "zarvo.h"
#include "zarvodata.h"
#include "zarvolaunch.h"
#include "zarvoops.h"
#include "zarvoprocess.h"

namespace {

// The launch description. A producer finds this area in a copy of the image
// by its section (by its content, in a launcher from before the section) and
// writes another text into it, so the array must stay whole: `used` keeps
// it, and the copy below reads it through an opaque pointer so the compiler
// cannot fold its known content away. Mach-O names a section with its segment.
#ifdef __APPLE__
#define ZARVO_AREA_SECTION "__TEXT,__zarvo"
#else
#define ZARVO_AREA_SECTION ".zarvo"
#endif
__attribute__((used, section(ZARVO_AREA_SECTION))) const char StartupCommand[ZarvoData::AreaSize] =
    "{\"app\":\"../create-dmg/create-dmg\",\"args\":[],\"env\":[]}";

// The description members this launcher reads and the operations it
// performs. A producer writes a member or an operation only into a launcher
// that names it here, so that an older launcher never ignores one silently.
// The text is made at compile time from the operations table and stands
// once in the image, outside the area. payload() names it to the compiler,
// so that the linker keeps it when it drops unused data.
#ifdef ZARVO_HAS_SUBREAPER
constexpr bool HasSubreaper = true;
#else
constexpr bool HasSubreaper = false;
#endif
constexpr char MembersStart[] = "zarvo-members: app args env ops exec origin; operations:";

constexpr bool performs(const ZarvoOps::OpShape& shape) {
    return shape.kind != ZarvoOp::Subreaper || HasSubreaper;
}

constexpr std::size_t length(const char* text) {
    std::size_t size = 0;
    while (text[size]) ++size;
    return size;
}

// The marker's bytes, its zero byte included.
constexpr std::size_t membersSize() {
    std::size_t size = length(MembersStart) + 1;
    for (const ZarvoOps::OpShape& shape : ZarvoOps::Shapes) {
        if (performs(shape)) size += 1 + length(shape.name);
    }
    return size;
}

struct MembersText {
    char bytes[membersSize()];
};

constexpr MembersText membersText() {
    MembersText text{};
    std::size_t at = 0;
    for (std::size_t i = 0; MembersStart[i]; ++i) text.bytes[at++] = MembersStart[i];
    for (const ZarvoOps::OpShape& shape : ZarvoOps::Shapes) {
        if (!performs(shape)) continue;
        text.bytes[at++] = ' ';
        for (std::size_t i = 0; shape.name[i]; ++i) text.bytes[at++] = shape.name[i];
    }
    text.bytes[at] = '\0';
    return text;
}

__attribute__((used)) constexpr MembersText Members = membersText();

std::vector<char> payload() {
    const char* area = StartupCommand;
    asm("" : "+r"(area) : "r"(Members.bytes));
    return std::vector<char>(area, area + ZarvoData::AreaSize);
}

// The launcher's own end, the one place an end becomes a process status:
// the target's exit status, or its death by a signal re-enacted.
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
    // Not -1 for a failed launcher: that would be an exit code of its own on
    // Windows (0xFFFFFFFF), a target's.
    return ZarvoLib::notRunStatus(end.cause);
}

}  // namespace

int Zarvo::main(const std::vector<std::string>& commandLine) { return main(commandLine, nullptr); }

int Zarvo::main(const std::vector<std::string>& commandLine, const std::string* callerText) {
    const std::vector<char*> argv = ZarvoLib::pointers(commandLine);
    return main(static_cast<int>(commandLine.size()), argv.data(), callerText);
}

int Zarvo::main(int argc, char* const* argv, const std::string* callerText) {
    ZarvoData data;
    std::string refusal;
    if (!ZarvoLib::readArea(payload(), &data, &refusal)) {
        ZarvoLog(ZarvoLog::Error).log() << refusal;
        return 255;
    }
    // argv[0] is the launcher's own; the target gets its path there instead,
    // unless the description says to pass it on.
    char* const* first = argc > 0 ? argv + 1 : argv;
    return finish(ZarvoLib::launch(data, argc > 0 ? argv[0] : nullptr, first,
                                   argv + (argc > 0 ? argc : 0), ZarvoLib::Afterwards::EndProcess,
                                   callerText));
}
