// What the launch plan asks of Windows.
#include "zarvolaunch.h"
#include "zarvowin_win.h"

ZarvoLib::System ZarvoLib::hostSystem() { return System::Windows; }

// Windows has no execute bit: the system starts any program file it is given.
bool ZarvoLib::isProgram(const std::string& path) {
    const DWORD found = GetFileAttributesW(ZarvoWin::widen(path).c_str());
    return found != INVALID_FILE_ATTRIBUTES && !(found & FILE_ATTRIBUTE_DIRECTORY);
}
