// Reading launcher files and writing copies of them on Windows, atomically.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>

#include "zarvofile.h"
#include "zarvoimage.h"
#include "zarvolib.h"
#include "zarvopath.h"
#include "zarvowin_win.h"

namespace {

using ZarvoFile::failure;
using ZarvoFile::quoted;

std::string systemFailure(const std::string& what, const std::string& path) {
    return what + " " + quoted(path) + ": " + ZarvoLib::errorText(GetLastError());
}

std::atomic<bool> s_stopRequested{false};
// Set once a save has no temporary file left.
HANDLE s_saveOver = nullptr;

BOOL WINAPI onStopRequest(DWORD event) {
    s_stopRequested = true;
    // Windows ends the process as soon as this returns from a console close,
    // logoff or shutdown, so the save is let finish first.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && s_saveOver)
        WaitForSingleObject(s_saveOver, INFINITE);
    return TRUE;
}

// Holds Ctrl-C, Ctrl-Break and a closing console back while a save has a
// temporary file; one that came ends the process, as it would have, once the
// file is gone.
class StopRequests {
public:
    StopRequests() {
        s_saveOver = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        SetConsoleCtrlHandler(onStopRequest, TRUE);
    }
    ~StopRequests() {
        if (s_saveOver) SetEvent(s_saveOver);
        if (s_stopRequested) ExitProcess(STATUS_CONTROL_C_EXIT);
        SetConsoleCtrlHandler(onStopRequest, FALSE);
        if (s_saveOver) CloseHandle(s_saveOver);
        s_saveOver = nullptr;
    }
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    bool pending() const { return s_stopRequested; }
};

std::string directoryOf(const std::string& path) {
    if (path.find_first_of("/\\") == std::string::npos) return ".";
    const std::string directory = ZarvoPath(path).parent_path().string();
    return directory.empty() ? "/" : directory;
}

// A new file of a name no other file has, beside `path`: a descriptor, or -1.
int createTemporary(const std::string& directory, std::string* temporary) {
    static const char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned long long seed = GetTickCount64() * 2654435761u ^ GetCurrentProcessId();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = ".zarvo";
        for (int i = 0; i < 6; ++i, seed /= 36) name += Digits[seed % 36];
        seed = seed * 6364136223846793005u + 1442695040888963407u + attempt;
        *temporary = (ZarvoPath(directory) / ZarvoPath(name)).string();
        const HANDLE file =
            CreateFileW(ZarvoWin::widen(*temporary).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
            if (fd < 0) CloseHandle(file);
            return fd;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return -1;
    }
    return -1;
}

}  // namespace

ZarvoImage::~ZarvoImage() {
    if (m_fd >= 0) ::_close(m_fd);
}

std::string ZarvoImage::load(const std::string& path) {
    if (m_fd >= 0) ::_close(m_fd);
    m_path = path;
    m_fd = ::_wopen(ZarvoWin::widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (m_fd < 0) return failure("cannot open", path);
    struct _stat64 info {};
    if (::_fstat64(m_fd, &info) != 0) return failure("cannot read", path);
    if ((info.st_mode & _S_IFMT) != _S_IFREG)
        return "cannot read '" + path + "': not a regular file";
    m_size = static_cast<std::uint64_t>(info.st_size);
    return scan();
}

std::string ZarvoImage::copyWhole(int fd, const std::string& temporary) const {
    return copyFrom(fd, temporary, 0);
}

std::string ZarvoImage::fill(int fd, const std::string& temporary) const {
    const std::string error = copyWhole(fd, temporary);
    return error.empty() ? writeArea(fd, temporary) : error;
}

std::string ZarvoImage::finish(int fd, const std::string& temporary) const {
    if (::_commit(fd) != 0) return failure("cannot write", temporary);
    return check(fd, temporary);
}

std::string ZarvoImage::save(const std::string& path, bool replace) const {
    const std::string directory = directoryOf(path);
    const StopRequests stops;
    std::string temporary;
    const int fd = createTemporary(directory, &temporary);
    if (fd < 0) return systemFailure("cannot write in", directory);

    std::string error = fill(fd, temporary);
    if (error.empty()) error = finish(fd, temporary);
    const int closed = ::_close(fd);
    if (error.empty() && closed != 0) error = failure("cannot write", temporary);
    if (error.empty() && stops.pending()) error = "interrupted by a console event";
    // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing name, so
    // the no-replace case has no race.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (error.empty() &&
        !MoveFileExW(ZarvoWin::widen(temporary).c_str(), ZarvoWin::widen(path).c_str(), flags)) {
        error = systemFailure("cannot create", path);
    }
    if (!error.empty()) DeleteFileW(ZarvoWin::widen(temporary).c_str());
    return error;
}
