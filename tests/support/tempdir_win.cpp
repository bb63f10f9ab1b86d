#include <windows.h>

#include <stdexcept>

#include "tempdir.h"
#include "zarvowin_win.h"

namespace {

void removeTree(const std::wstring& path) {
    WIN32_FIND_DATAW entry;
    const HANDLE found = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (found != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTree(child);
            } else {
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(found, &entry));
        FindClose(found);
    }
    RemoveDirectoryW(path.c_str());
}

}  // namespace

test::TempDir::TempDir(const std::string& name) {
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    static unsigned counter = 0;
    for (;;) {
        const std::wstring path = std::wstring(base) + ZarvoWin::widen(name) + L"-" +
                                  std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++counter);
        if (CreateDirectoryW(path.c_str(), nullptr)) {
            wchar_t full[MAX_PATH * 4];
            const DWORD length = GetLongPathNameW(path.c_str(), full, MAX_PATH * 4);
            m_path =
                ZarvoWin::slashed(ZarvoWin::narrow(length > 0 ? std::wstring(full, length) : path));
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            throw std::runtime_error("cannot make a temporary directory");
        }
    }
}

test::TempDir::~TempDir() {
    if (!m_path.empty()) removeTree(ZarvoWin::widen(m_path));
}
