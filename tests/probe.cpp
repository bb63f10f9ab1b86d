// The target the end-to-end tests launch. It reports what it was given as
// zero-terminated records on standard output: "arg X" for each argv entry,
// "env NAME=VALUE" (or "env NAME unset") for each variable named in
// PROBE_SHOW, "entry NAME=VALUE" for every entry of the names in PROBE_ENTRIES, "cwd DIR" with
// PROBE_CWD, "exe PATH" (its own file) with PROBE_EXE, "ignored HEX" and "blocked HEX" (from
// /proc/self/status, the C library's own signals included) with PROBE_SIGNALS. With PROBE_TRAP=N it
// catches signal N, and with PROBE_GROUP=N it sends N to its own process group; with PROBE_WAIT it
// says "pid P" and "ready" and waits for a signal (20 s at most), then "trapped N", and with
// PROBE_COUNT it waits 300 ms more and says "count K", how many it caught. PROBE_STOP=N then stops
// it with signal N. It ends as PROBE_SIGNAL or PROBE_EXIT ask. With PROBE_FDS it first says "fds N
// N ..." (its open descriptors) and writes "noise" to descriptors 1 and 2 with write(2), whatever
// they are; PROBE_OUT=FILE sends the records to FILE instead of standard output.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::FILE* s_out = stdout;

void record(const std::string& text) { std::fwrite(text.c_str(), 1, text.size() + 1, s_out); }

// Listed before anything else is opened, so the list is what the probe was given.
std::string openDescriptors() {
    std::string list = "fds";
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return list + " ?";
    std::vector<int> fds;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != dirfd(dir)) fds.push_back(fd);
    }
    closedir(dir);
    std::sort(fds.begin(), fds.end());
    for (const int fd : fds) list += " " + std::to_string(fd);
    return list;
}

// Every entry of the environment of each name, in order: a name may stand twice.
void showEntries(const char* names) {
    const std::string list = std::string(",") + names + ",";
    for (char** entry = environ; *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        const std::string name(*entry, equals ? equals - *entry : std::strlen(*entry));
        if (list.find("," + name + ",") != std::string::npos)
            record(std::string("entry ") + *entry);
    }
}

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

volatile sig_atomic_t s_trapped = 0;

volatile sig_atomic_t s_count = 0;

void trap(int signal) {
    s_trapped = signal;
    ++s_count;
}

// Sleeps `ms` milliseconds, caught signals or not.
void linger(long ms) {
    timespec left{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0) {
    }
}

// One "Sig...:" line of /proc/self/status.
std::string signalSet(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, field.size(), field) != 0) continue;
        const unsigned long long mask = std::strtoull(line.c_str() + field.size(), nullptr, 16);
        char text[32];
        std::snprintf(text, sizeof text, "%llx", mask);
        return text;
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    std::string descriptors;
    if (std::getenv("PROBE_FDS")) {
        descriptors = openDescriptors();
        for (const int fd : {1, 2}) {
            if (write(fd, "noise", 5) < 0) {
                // A closed descriptor is part of what is being probed.
            }
        }
    }
    if (const char* path = std::getenv("PROBE_OUT")) s_out = std::fopen(path, "w");
    if (!s_out) return 99;
    if (!descriptors.empty()) record(descriptors);
    for (int i = 0; i < argc; ++i) record(std::string("arg ") + argv[i]);
    if (const char* names = std::getenv("PROBE_SHOW")) showVariables(names);
    if (const char* names = std::getenv("PROBE_ENTRIES")) showEntries(names);
    if (std::getenv("PROBE_CWD")) {
        char cwd[4096];
        record(std::string("cwd ") + (getcwd(cwd, sizeof cwd) ? cwd : "?"));
    }
    if (std::getenv("PROBE_EXE")) {
        char exe[4096];
        const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
        record(std::string("exe ") + (length > 0 ? std::string(exe, length) : "?"));
    }
    if (std::getenv("PROBE_SIGNALS")) {
        record("ignored " + signalSet("SigIgn:"));
        record("blocked " + signalSet("SigBlk:"));
    }
    if (const char* signal = std::getenv("PROBE_TRAP")) std::signal(std::atoi(signal), trap);
    if (const char* signal = std::getenv("PROBE_GROUP")) kill(0, std::atoi(signal));
    if (std::getenv("PROBE_WAIT")) {
        record("pid " + std::to_string(getpid()));
        record("ready");
        std::fflush(s_out);
        alarm(20);
        while (!s_trapped) pause();
        record("trapped " + std::to_string(s_trapped));
        if (std::getenv("PROBE_COUNT")) {
            linger(300);
            record("count " + std::to_string(s_count));
        }
    }
    std::fflush(s_out);
    if (const char* signal = std::getenv("PROBE_STOP")) std::raise(std::atoi(signal));
    if (const char* signal = std::getenv("PROBE_SIGNAL")) {
        std::signal(std::atoi(signal), SIG_DFL);
        std::raise(std::atoi(signal));
    }
    if (const char* status = std::getenv("PROBE_EXIT")) std::exit(std::atoi(status));
    return 0;
}
