#include "zarvoenv.h"
#include "zarvowin_win.h"

std::string ZarvoLib::getenv(const std::string& name) {
    const std::wstring wide = ZarvoWin::widen(name);
    std::wstring value(64, L'\0');
    for (;;) {
        const DWORD length =
            GetEnvironmentVariableW(wide.c_str(), &value[0], static_cast<DWORD>(value.size()));
        if (length == 0) return "";
        // Too small, it tells the size needed, its zero included.
        if (length < value.size()) return ZarvoWin::narrow(value.data(), length);
        value.resize(length);
    }
}

void ZarvoLib::setenv(const std::string& name, const std::string& value) {
    SetEnvironmentVariableW(ZarvoWin::widen(name).c_str(), ZarvoWin::widen(value).c_str());
}

// Windows keeps one entry a name: its calls replace the one they find.
void ZarvoLib::keepFirst(const std::string&) {}

void ZarvoLib::unsetenv(const std::string& name) {
    SetEnvironmentVariableW(ZarvoWin::widen(name).c_str(), nullptr);
}
