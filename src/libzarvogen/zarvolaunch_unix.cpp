// What the launch plan asks of a Unix system.
#include <sys/stat.h>
#include <unistd.h>

#include "zarvolaunch.h"

ZarvoLib::System ZarvoLib::hostSystem() { return System::Unix; }

bool ZarvoLib::isProgram(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}
