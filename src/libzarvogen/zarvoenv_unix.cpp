#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "zarvoenv.h"

extern char** environ;

namespace {

// The "NAME=value" texts this process put into its environment, and the
// array it last pointed environ at. Both stay for the life of the process:
// a caller may still hold what getenv gave for a value since replaced.
struct OwnEnvironment {
    std::vector<std::unique_ptr<char[]>> entries;
    std::vector<char*> array;
};

OwnEnvironment& ownEnvironment() {
    static OwnEnvironment* own = new OwnEnvironment;
    return *own;
}

}  // namespace

std::string ZarvoLib::getenv(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? std::string(value) : std::string();
}

// The launcher sets its variables itself rather than through the C
// library's setenv, whose allocations were most of a musl launch that sets
// one: musl's allocator maps its first regions then (10,000 instructions and
// four system calls). It does as setenv does, replacing the first entry of
// the name or adding one, and POSIX lets a program point environ at an array
// of its own, which the C library's calls then work on as on theirs.
void ZarvoLib::setenv(const std::string& name, const std::string& value) {
    const std::size_t nameSize = std::strlen(name.c_str());
    if (nameSize == 0 || std::memchr(name.c_str(), '=', nameSize)) return;
    const std::size_t valueSize = std::strlen(value.c_str());
    OwnEnvironment& own = ownEnvironment();
    own.entries.emplace_back(new char[nameSize + 1 + valueSize + 1]);
    char* entry = own.entries.back().get();
    std::memcpy(entry, name.c_str(), nameSize);
    entry[nameSize] = '=';
    std::memcpy(entry + nameSize + 1, value.c_str(), valueSize + 1);

    std::size_t count = 0;
    for (; environ && environ[count]; ++count) {
        if (std::strncmp(environ[count], entry, nameSize + 1) == 0) {
            environ[count] = entry;
            keepFirst(name);
            return;
        }
    }
    std::vector<char*> grown(environ, environ + count);
    grown.push_back(entry);
    grown.push_back(nullptr);
    own.array.swap(grown);
    environ = own.array.data();
}

void ZarvoLib::unsetenv(const std::string& name) { ::unsetenv(name.c_str()); }

// A caller may pass a name twice (env does, a careless execve can), and
// readers differ on which entry counts: shells take the last, getenv the
// first. Once the launch has decided a name, only the first entry stays.
void ZarvoLib::keepFirst(const std::string& name) {
    const std::size_t size = std::strlen(name.c_str());
    bool seen = false;
    std::size_t kept = 0;
    for (std::size_t at = 0; environ && environ[at]; ++at) {
        const bool named =
            std::strncmp(environ[at], name.c_str(), size) == 0 && environ[at][size] == '=';
        if (named && seen) continue;
        seen = seen || named;
        environ[kept++] = environ[at];
    }
    if (environ) environ[kept] = nullptr;
}
