// The entry of a program whose own is wmain, for a C runtime that can only
// start main: Zig's mingw-w64 runtime has no -municode. main asks msvcrt for
// the UTF-16 arguments as the wide start-up would, without expanding
// wildcards, and hands them to wmain.
#include <cwchar>

namespace {

// msvcrt's start-up information: the new-handler mode alone.
struct StartupInfo {
    int newMode;
};

}  // namespace

extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment,
                              int expandWildcards, StartupInfo* info);
int wmain(int argc, wchar_t** argv);

int main() {
    int argc = 0;
    wchar_t** argv = nullptr;
    wchar_t** environment = nullptr;
    StartupInfo info{0};
    if (__wgetmainargs(&argc, &argv, &environment, 0, &info) < 0) return 255;
    return wmain(argc, argv);
}
