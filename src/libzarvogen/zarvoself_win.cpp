// What the launcher learns of itself on Windows: its own file, and that it
// has no rights of its own.
#include "zarvoself.h"
#include "zarvowin_win.h"

// The whole path, however long: a launcher deep in a tree must still find itself.
ZarvoPath ZarvoLib::ownPath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
        if (length == 0) return ZarvoPath();
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return ZarvoPath(ZarvoWin::slashed(ZarvoWin::narrow(buffer)));
}

// Windows gives a program no rights beyond its caller's on its own: there is
// no setuid, and an elevated program is started so by its caller.
bool ZarvoLib::elevated() { return false; }
