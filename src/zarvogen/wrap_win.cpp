// Moving a program aside on Windows: a hard link beside it, or a checked copy
// where the volume has none. Hidden files are an attribute there, so the
// name wrap gives keeps the program's extension and no leading dot.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "wrap.h"
#include "zarvoimagefile.h"
#include "zarvowin_win.h"

namespace {

using ZarvoImageFile::systemFailure;

// Whether the two files hold the same bytes.
bool sameBytes(const std::string& a, const std::string& b) {
    const ZarvoImageFile::Descriptor first(
        _wopen(ZarvoWin::widen(a).c_str(), _O_RDONLY | _O_BINARY));
    const ZarvoImageFile::Descriptor second(
        _wopen(ZarvoWin::widen(b).c_str(), _O_RDONLY | _O_BINARY));
    return first.valid() && second.valid() && ZarvoImageFile::sameBytes(first.get(), second.get());
}

class SetAside : public ZarvoImage::Step {
public:
    SetAside(std::string program, std::string wrapped, bool move, bool replace)
        : m_program(std::move(program)),
          m_wrapped(std::move(wrapped)),
          m_move(move),
          m_replace(replace) {}

    std::string before(int, const std::string&) override {
        if (!m_move) return "";
        const std::wstring program = ZarvoWin::widen(m_program);
        std::string aside = m_wrapped;
        if (m_replace) {
            const std::string error =
                ZarvoImageFile::temporaryName(ZarvoImageFile::directoryOf(m_wrapped), &aside);
            if (!error.empty()) return error;
        }
        const std::wstring wide = ZarvoWin::widen(aside);
        if (!CreateHardLinkW(wide.c_str(), program.c_str(), nullptr)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS && !m_replace)
                return systemFailure("cannot create", m_wrapped);
            if (!CopyFileW(program.c_str(), wide.c_str(), TRUE))
                return systemFailure("cannot copy", m_program);
            if (!sameBytes(m_program, aside)) {
                DeleteFileW(wide.c_str());
                return ZarvoImageFile::quoted(aside) + ": reads back wrong";
            }
        }
        if (aside != m_wrapped && !MoveFileExW(wide.c_str(), ZarvoWin::widen(m_wrapped).c_str(),
                                               MOVEFILE_REPLACE_EXISTING)) {
            const std::string error = systemFailure("cannot create", m_wrapped);
            DeleteFileW(wide.c_str());
            return error;
        }
        m_made = !m_replace;
        return "";
    }

    void undo() override {
        if (m_made) DeleteFileW(ZarvoWin::widen(m_wrapped).c_str());
    }

private:
    const std::string m_program, m_wrapped;
    const bool m_move, m_replace;
    bool m_made = false;
};

}  // namespace

WrapFiles::Names WrapFiles::names(const std::string& program) {
    const std::size_t slash = program.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // The suffix goes before the last extension: "tool.exe" gives "tool-wrapped.exe" and
    // "a.tar.gz" gives "a.tar-wrapped.gz". A name without a dot, or whose only dot comes first,
    // takes it at the end: ".rc" gives ".rc-wrapped".
    const std::string target = dot == std::string::npos || dot == 0
                                   ? name + "-wrapped"
                                   : name.substr(0, dot) + "-wrapped" + name.substr(dot);
    return {slash == std::string::npos ? target : program.substr(0, slash + 1) + target, target};
}

std::string WrapFiles::inspect(const std::string& program, Program*, const std::string& verb) {
    const DWORD attributes = GetFileAttributesW(ZarvoWin::widen(program).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return systemFailure("cannot " + verb, program);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        return ZarvoImageFile::notRegular("cannot " + verb, program);
    }
    return "";
}

// Windows tells no identity this wrap checks: it judges by the name alone.
bool WrapFiles::same(const std::string&, const Program&) { return true; }

// A wrap does not look through a Windows link, which it moves aside as a file.
bool WrapFiles::resolvesTo(const std::string&, const Program&) { return false; }

std::unique_ptr<ZarvoImage::Step> WrapFiles::setAside(const std::string& program, const Program&,
                                                      const std::string& wrapped, bool move,
                                                      bool replace) {
    return std::make_unique<SetAside>(program, wrapped, move, replace);
}

// Windows tells no identity: the original replaces the launcher in one step by name.
std::string WrapFiles::restore(const std::string& program, const Program&,
                               const std::string& wrapped, const Program&) {
    if (MoveFileExW(ZarvoWin::widen(wrapped).c_str(), ZarvoWin::widen(program).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return "";
    }
    return systemFailure("cannot unwrap", program);
}
