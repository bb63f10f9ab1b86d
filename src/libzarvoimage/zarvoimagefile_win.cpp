// The Windows steps of reading launcher files and writing copies of them.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

#include "zarvo.h"
#include "zarvoimagefile.h"
#include "zarvolib.h"
#include "zarvopath.h"
#include "zarvowin_win.h"

// After windows.h, which it needs.
#include <bcrypt.h>

namespace {

using ZarvoImageFile::systemFailure;

using ZarvoImageFile::failure;
using ZarvoImageFile::quoted;

std::atomic<bool> s_stopRequested{false};
// Set once a save has no temporary file left.
HANDLE s_saveOver = nullptr;

BOOL WINAPI onStopRequest(DWORD event) {
    s_stopRequested = true;
    // Windows ends the process as soon as this returns from a console close,
    // logoff or shutdown, so the handler waits for the save to finish first.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && s_saveOver)
        WaitForSingleObject(s_saveOver, INFINITE);
    return TRUE;
}

// A new file of a name no other file has, in `directory`.
std::string createTemporary(const std::string& directory, ZarvoImageFile::Descriptor* fd,
                            std::string* temporary) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string error = ZarvoImageFile::temporaryName(directory, temporary);
        if (!error.empty()) return error;
        const std::wstring name = ZarvoWin::widen(*temporary);
        const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            *fd = ZarvoImageFile::Descriptor(
                _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY));
            if (fd->valid()) return "";
            const std::string failed = systemFailure("cannot write in", directory);
            CloseHandle(file);
            DeleteFileW(name.c_str());
            return failed;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) break;
    }
    return systemFailure("cannot write in", directory);
}

// The names a replaced file is moved aside to: the producer's own pattern,
// which nothing else in a directory has.
const wchar_t ReplacedPattern[] = L".zarvo-replaced-*";

std::string replacedName(const std::string& directory) {
    static unsigned counter = 0;
    return (ZarvoPath(directory) /
            ZarvoPath(".zarvo-replaced-" + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(GetTickCount64()) + "-" + std::to_string(++counter)))
        .string();
}

// Whether `name` is exactly of the form replacedName gives: the pattern
// alone would also match a user's ".zarvo-replaced-notes.txt".
bool isReplacedName(const wchar_t* name) {
    const std::wstring text = name;
    const std::wstring start = L".zarvo-replaced-";
    if (text.compare(0, start.size(), start) != 0) return false;
    int numbers = 0;
    for (std::size_t at = start.size(); at < text.size(); ++numbers) {
        const std::size_t end = text.find_first_not_of(L"0123456789", at);
        if (end == at) return false;
        if (end == std::wstring::npos) return numbers == 2;
        if (text[end] != L'-') return false;
        at = end + 1;
        if (at == text.size()) return false;
    }
    return false;
}

// Removes what earlier saves moved aside and could not delete while it ran:
// the hidden files of its own names only, and never one made read-only,
// which is not what a save leaves.
void sweepReplaced(const std::string& directory) {
    const std::wstring base = ZarvoWin::widen(directory) + L"\\";
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((base + ReplacedPattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const DWORD attributes = found.dwFileAttributes;
        if (!(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) &&
            (attributes & FILE_ATTRIBUTE_HIDDEN) && isReplacedName(found.cFileName)) {
            DeleteFileW((base + found.cFileName).c_str());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

std::string ZarvoImageFile::open(const std::string& path, Descriptor* fd, std::uint64_t* size) {
    fd->reset();
    // What is no regular file is refused before it is opened: opening a
    // device or a pipe can act on it.
    struct _stat64 named {};
    if (::_wstat64(ZarvoWin::widen(path).c_str(), &named) != 0) return failure("cannot open", path);
    if ((named.st_mode & _S_IFMT) != _S_IFREG) return notRegular("cannot read", path);
    Descriptor opened(
        ::_wopen(ZarvoWin::widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT));
    if (!opened.valid()) return failure("cannot open", path);
    struct _stat64 info {};
    if (::_fstat64(opened.get(), &info) != 0) return failure("cannot read", path);
    if ((info.st_mode & _S_IFMT) != _S_IFREG) return notRegular("cannot read", path);
    *fd = std::move(opened);
    *size = static_cast<std::uint64_t>(info.st_size);
    return "";
}

std::string ZarvoImageFile::makeCopy(int source, const std::string& sourcePath, std::uint64_t size,
                                     const std::string& directory, Descriptor* copy,
                                     std::string* temporary) {
    std::string error = createTemporary(directory, copy, temporary);
    if (!error.empty()) return error;
    error = copyThroughMemory(source, sourcePath, copy->get(), *temporary, 0, size);
    if (error.empty()) return "";
    copy->reset();
    remove(*temporary);
    return error;
}

// Windows has no execute bit: the system starts any program file it is given.
std::string ZarvoImageFile::commit(int fd, const std::string& temporary) {
    return ::_commit(fd) == 0 ? "" : failure("cannot write", temporary);
}

std::string ZarvoImageFile::place(const std::string& temporary, const std::string& path,
                                  bool replace) {
    const std::string directory = directoryOf(path);
    sweepReplaced(directory);
    const std::wstring from = ZarvoWin::widen(temporary), to = ZarvoWin::widen(path);
    // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing name, so
    // the no-replace case has no race; with it, the replacement is one step
    // where nothing runs the old file.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExW(from.c_str(), to.c_str(), flags)) return "";
    const DWORD refused = GetLastError();
    if (!replace || (refused != ERROR_ACCESS_DENIED && refused != ERROR_SHARING_VIOLATION)) {
        SetLastError(refused);
        return systemFailure("cannot create", path);
    }
    // A running program can be neither overwritten nor deleted, but it can be
    // renamed: the old file goes aside first, under a hidden name that the
    // next save in this directory removes once nothing runs it.
    std::wstring aside = ZarvoWin::widen(replacedName(directory));
    if (!MoveFileExW(to.c_str(), aside.c_str(), 0)) aside.clear();
    if (!MoveFileExW(from.c_str(), to.c_str(), flags)) {
        const std::string error = systemFailure("cannot create", path);
        if (!aside.empty()) MoveFileExW(aside.c_str(), to.c_str(), 0);
        return error;
    }
    if (!aside.empty() && !DeleteFileW(aside.c_str())) {
        SetFileAttributesW(aside.c_str(), FILE_ATTRIBUTE_HIDDEN);
    }
    return "";
}

// The system's generator, which needs no handle of an algorithm's own.
bool ZarvoImageFile::randomBytes(unsigned char* data, std::size_t size) {
    const NTSTATUS status =
        BCryptGenRandom(nullptr, data, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status >= 0) return true;
    errno = EIO;
    return false;
}

// A file being written is opened for this process alone, and a file with a
// second handle open cannot be renamed: Windows holds a temporary by its one handle.
ZarvoImageFile::Descriptor ZarvoImageFile::hold(int) { return Descriptor(); }
void ZarvoImageFile::sweepTemporaries(const std::string&) {}

void ZarvoImageFile::remove(const std::string& temporary) {
    DeleteFileW(ZarvoWin::widen(temporary).c_str());
}

// Holds Ctrl-C, Ctrl-Break and a closing console back; one that came ends the
// process, as it would have, once the temporary file is gone.
ZarvoImageFile::StopRequests::StopRequests() {
    s_saveOver = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!s_saveOver) {
        m_failure = "cannot hold console events back: " + ZarvoLib::errorText(GetLastError());
    } else if (!SetConsoleCtrlHandler(onStopRequest, TRUE)) {
        m_failure = "cannot hold console events back: " + ZarvoLib::errorText(GetLastError());
    }
}

ZarvoImageFile::StopRequests::~StopRequests() {
    if (s_saveOver) SetEvent(s_saveOver);
    if (s_stopRequested) ExitProcess(STATUS_CONTROL_C_EXIT);
    SetConsoleCtrlHandler(onStopRequest, FALSE);
    if (s_saveOver) CloseHandle(s_saveOver);
    s_saveOver = nullptr;
}

bool ZarvoImageFile::StopRequests::pending() const { return s_stopRequested; }

const char* ZarvoImageFile::StopRequests::what() { return "interrupted by a console event"; }

// One thread reads and writes a launcher file, so a seek and a read make one
// positioned read.
long long ZarvoImageFile::readAt(int fd, char* data, std::size_t size, std::uint64_t offset) {
    if (::_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) return -1;
    std::size_t done = 0;
    while (done < size) {
        const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(size - done, 1u << 30));
        const int n = ::_read(fd, data + done, piece);
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

long long ZarvoImageFile::sizeOf(int fd) { return ::_filelengthi64(fd); }

std::string ZarvoImageFile::systemFailure(const std::string& what, const std::string& path) {
    return what + " " + quoted(path) + ": " + ZarvoLib::errorText(GetLastError());
}
