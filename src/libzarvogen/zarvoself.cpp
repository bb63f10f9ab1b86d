/*
 * Keeps the first usable answer of ownPath for all later callers.
 */
#include "zarvoself.h"

#include <cstdlib>

#include "zarvo.h"
#include "zarvolaunch.h"

ZarvoPath ZarvoLib::binaryName() {
    // Threads that call during the first lookup wait here until it is done.
    static const ZarvoPath Self = [] {
        const ZarvoPath self = ownPath();
        if (self.string().empty()) {
            ZarvoLog(ZarvoLog::Error).log() << ZarvoLib::SelfNotFoundLine;
            std::exit(1);
        }
        return self;
    }();
    return Self;
}
