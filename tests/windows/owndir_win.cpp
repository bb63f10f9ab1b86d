#include <windows.h>

#include <string>

#include "zarvowin_win.h"

namespace test {

// The directory of the running test program, with '/' separators, as the
// launcher reports its own.
std::string ownDirectory() {
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
    const std::string self = ZarvoWin::slashed(ZarvoWin::narrow(buffer, length));
    return self.substr(0, self.rfind('/'));
}

}  // namespace test
