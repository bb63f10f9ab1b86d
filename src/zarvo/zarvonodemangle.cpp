// The C++ runtime's handler for an exception that escapes names its type
// through the runtime's demangler, and so links it in: a quarter of the musl
// launcher's code (82 KB), 45 KB of the glibc one and of zarvo.exe, copied
// into every launcher. Nothing escapes the launcher's main, and a mangled
// name says as much in the one case that cannot happen; defining the
// function here keeps the runtime's out of the link.
#include <cstddef>

extern "C" char* __cxa_demangle(const char*, char*, std::size_t*, int* status) {
    // -2: not a name this demangler takes; the caller prints it as it is.
    if (status) *status = -2;
    return nullptr;
}
