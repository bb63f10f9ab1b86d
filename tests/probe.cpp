// The target the end-to-end tests launch. It reports what it was given as
// zero-terminated records on standard output, "arg X" for each argv entry and
// "env NAME=VALUE" (or "env NAME unset") for each variable named in
// PROBE_SHOW, then ends as PROBE_SIGNAL or PROBE_EXIT ask.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void record(const std::string& text) { std::fwrite(text.c_str(), 1, text.size() + 1, stdout); }

void showVariables(const char* names) {
    std::string list = names;
    std::string::size_type start = 0;
    while (start <= list.size()) {
        std::string::size_type comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        const std::string name = list.substr(start, comma - start);
        const char* value = std::getenv(name.c_str());
        record("env " + name + (value ? "=" + std::string(value) : " unset"));
        start = comma + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) record(std::string("arg ") + argv[i]);
    if (const char* names = std::getenv("PROBE_SHOW")) showVariables(names);
    std::fflush(stdout);
    if (const char* signal = std::getenv("PROBE_SIGNAL")) {
        std::signal(std::atoi(signal), SIG_DFL);
        std::raise(std::atoi(signal));
    }
    if (const char* status = std::getenv("PROBE_EXIT")) std::exit(std::atoi(status));
    return 0;
}
