#pragma once

#include <windows.h>

#include <string>

// Text crosses into the system as UTF-16 and comes back as UTF-8. The
// conversion is WTF-8, not strict UTF-8: a lone surrogate, which a Windows
// argument or file name may hold, survives the round trip instead of turning
// into U+FFFD, so the launcher hands on exactly what it was given.
namespace ZarvoWide {

std::wstring widen(const std::string& text);
std::string narrow(const wchar_t* text, std::size_t length);
inline std::string narrow(const std::wstring& text) { return narrow(text.data(), text.size()); }

// The system's text for an error code, without its line end.
std::string message(DWORD error);

}  // namespace ZarvoWide
