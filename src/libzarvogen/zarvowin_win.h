#pragma once

#include <windows.h>

#include <string>
#include <vector>

// What the Windows files of the library and of the producer share.
namespace ZarvoWin {

// Text crosses into the system as UTF-16 and comes back as UTF-8. The
// conversion is WTF-8, not strict UTF-8: a lone surrogate, which a Windows
// argument or file name may hold, survives the round trip instead of turning
// into U+FFFD, so the launcher hands on exactly what it was given.

std::wstring widen(const std::string& text);
std::string narrow(const wchar_t* text, std::size_t length);
inline std::string narrow(const std::wstring& text) { return narrow(text.data(), text.size()); }

// A path the system gave, its "\\" separators turned into the "/" that the
// description's paths use.
std::string slashed(std::string path);

// A program's UTF-16 arguments, converted once.
std::vector<std::string> arguments(int argc, wchar_t** argv);

}  // namespace ZarvoWin
