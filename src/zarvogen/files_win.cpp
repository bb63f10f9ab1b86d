/*
 * Answers the producer's questions about files, directories and the environment through the
 * Windows API. Paths come in as narrow strings and are widened for each call; those handed back in
 * full are narrowed again, with the separators the launcher uses. Most answers rest on two
 * helpers, attributes for what a name stands for and fullPath for where it is. Failures come back
 * as a plain value, such as false, an empty string or the path unchanged, except where the caller
 * gets an error code or a message.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "files.h"
#include "zarvoimagefile.h"
#include "zarvowin_win.h"

namespace {

// Gives INVALID_FILE_ATTRIBUTES on failure and leaves the reason in GetLastError, which
// cannotEnter reads straight afterwards.
DWORD attributes(const std::string& path) {
    return GetFileAttributesW(ZarvoWin::widen(path).c_str());
}

// The full path with the system's separators turned into the launcher's.
std::string fullPath(const std::string& path) {
    const std::wstring wide = ZarvoWin::widen(path);
    // Asked for the size first, which counts the terminating null; the second call returns the
    // length without it. A length of `size` or more therefore means that the path no longer
    // fitted, for instance because the current directory changed in between.
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), size, &full[0], nullptr);
    if (length == 0 || length >= size) return path;
    full.resize(length);
    return ZarvoWin::slashed(ZarvoWin::narrow(full));
}

}  // namespace

// A Windows launcher learns its own path in full, however long it is.
bool realPathTooLong(const std::string&) { return false; }

ZarvoPath launcherDirectory(const std::string& launcher, bool* tooLong) {
    if (tooLong) *tooLong = false;
    return ZarvoPath(fullPath(launcher)).parent_path();
}

// A Windows program gets no rights from its file.
bool startsElevated(const std::string&) { return false; }

std::string realFile(const std::string& path) { return fullPath(path); }

// Works from the text of the path, so the file need not exist yet.
std::string placeOf(const std::string& path) { return fullPath(path); }

std::string currentDirectory() { return fullPath("."); }

std::vector<std::string> processEnvironment() {
    std::vector<std::string> entries;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return entries;
    // The block is a run of null-terminated strings closed by an empty one, so the step is the
    // entry's length plus its null.
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
        // The per-drive directories ("=C:=C:\\x") are no variables.
        if (*entry != L'=') entries.push_back(ZarvoWin::narrow(entry, wcslen(entry)));
    }
    FreeEnvironmentStringsW(block);
    return entries;
}

int cannotEnter(const std::string& directory) {
    const DWORD found = attributes(directory);
    if (found == INVALID_FILE_ATTRIBUTES) return static_cast<int>(GetLastError());
    // The directory attribute is all that is tested here; the result is a Windows error code, not
    // an errno.
    return found & FILE_ATTRIBUTE_DIRECTORY ? 0 : ERROR_DIRECTORY;
}

// Windows has no execute bit: the system starts any program file it is given.
std::string targetState(const std::string& resolved, bool) {
    const DWORD found = attributes(resolved);
    if (found == INVALID_FILE_ATTRIBUTES) return "does not exist";
    if (found & FILE_ATTRIBUTE_DIRECTORY) return "is a directory";
    return "executable";
}

// The attributes are those of the name itself, so a link to nothing counts as existing.
bool exists(const std::string& path) { return attributes(path) != INVALID_FILE_ATTRIBUTES; }

bool regularFile(const std::string& path) {
    const DWORD found = attributes(path);
    return found != INVALID_FILE_ATTRIBUTES && !(found & FILE_ATTRIBUTE_DIRECTORY);
}

bool readable(const std::string& path) {
    // Tries a real open, since the attributes do not tell who may read. Sharing everything keeps a
    // file that others have open for writing or deletion from failing for that reason.
    const HANDLE file = CreateFileW(ZarvoWin::widen(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

std::string makeParents(const std::string& path) {
    const std::string directory = ZarvoPath(path).parent_path().string();
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    // Runs one past the last character so that the end closes the final part too: "a/b" makes "a"
    // and then "a/b".
    for (std::size_t end = 0; end <= directory.size(); ++end) {
        if (end < directory.size() && !separator(directory[end])) continue;
        const std::string part = directory.substr(0, end);
        // A drive, a share's leading separators and a run of separators make nothing.
        if (part.empty() || part.back() == ':' || separator(part.back())) continue;
        // One that is there already, or made meanwhile by another, will do.
        if (CreateDirectoryW(ZarvoWin::widen(part).c_str(), nullptr)) continue;
        // Saved at once, because the attribute lookup may overwrite it, and put back below for the
        // message that systemFailure makes.
        const DWORD error = GetLastError();
        const DWORD found = attributes(part);
        if (found == INVALID_FILE_ATTRIBUTES || !(found & FILE_ATTRIBUTE_DIRECTORY)) {
            SetLastError(error);
            return ZarvoImageFile::systemFailure("cannot make directory", part);
        }
    }
    return "";
}

std::string longPathProblem(const std::string& path) {
    // Counted in UTF-16 units, as MAX_PATH is, not in the bytes of `path`. The limit includes the
    // terminating null, so 259 is the longest that passes.
    const std::size_t length = ZarvoWin::widen(path).size();
    if (length < MAX_PATH) return "";
    DWORD enabled = 0, size = sizeof enabled;
    // A value that is missing, unreadable or not a DWORD counts as long paths not being allowed.
    const bool allowed =
        RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\FileSystem",
                     L"LongPathsEnabled", RRF_RT_REG_DWORD, nullptr, &enabled,
                     &size) == ERROR_SUCCESS &&
        enabled == 1;
    if (allowed) return "";
    return std::to_string(length) +
           " characters long, longer than MAX_PATH (260): where Windows does not allow long "
           "paths (the registry value LongPathsEnabled in "
           "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\FileSystem is not 1, as "
           "here) a launcher may not start it";
}

std::string fileHead(const std::string& path, std::size_t size) {
    const DWORD found = attributes(path);
    if (found == INVALID_FILE_ATTRIBUTES || (found & FILE_ATTRIBUTE_DIRECTORY)) return "";
    // Binary mode matters: text mode would turn CR LF into LF and stop at a Ctrl-Z byte, so the
    // head would not be the file's bytes.
    const ZarvoImageFile::Descriptor fd(
        _wopen(ZarvoWin::widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT));
    if (!fd.valid()) return "";
    std::string head(size, '\0');
    const long long n = ZarvoImageFile::readAt(fd.get(), &head[0], size, 0);
    // A failed read gives "", and a file shorter than `size` gives just its own bytes without the
    // padding nulls.
    head.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return head;
}
