/*
 * Opens and writes the log through the C runtime's descriptors, and turns system error codes and
 * the version into text. The runtime calls report through errno, while errorText reads
 * GetLastError's codes, so the two must not be mixed.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "zarvolib.h"
#include "zarvoversion.h"
#include "zarvowin_win.h"

int ZarvoLib::openLogFile(const std::string& path, const char**) {
    // Not inherited: the target gets exactly the handles its caller gave.
    return ::_wopen(ZarvoWin::widen(path).c_str(),
                    _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
}

// One thread writes a file, so a seek and a write make one positioned write.
bool ZarvoLib::writeAll(int fd, const char* data, std::size_t size, long long offset) {
    if (offset >= 0 && ::_lseeki64(fd, offset, SEEK_SET) < 0) return false;
    for (std::size_t done = 0; done < size;) {
        // _write returns its count as an int, so a piece stays within 1 GiB: 2.5 GiB goes out as
        // 1, 1 and 0.5.
        const unsigned piece =
            size - done > 0x40000000 ? 0x40000000u : static_cast<unsigned>(size - done);
        const int n = ::_write(fd, data + done, piece);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string ZarvoLib::errorText(unsigned long error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out =
        length > 0 ? ZarvoWin::narrow(text, length) : "error " + std::to_string(error);
    // The system allocated this buffer; after a failed lookup it is still null, which LocalFree
    // accepts.
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out;
}

const std::string& ZarvoLib::versionText() {
    // Built on the first call, so other units' static initialisers can use it in any order.
    static const std::string Version = ZARVO_VERSION;
    return Version;
}
