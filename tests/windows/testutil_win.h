#pragma once

#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tempdir.h"
#include "zarvodata.h"

namespace test {

using Variables = std::vector<std::pair<std::string, std::string>>;

struct Result {
    DWORD code = 0;
    bool started = false;
    std::string out, err;
};

// Starts `program` with `args` (after argv[0], each quoted by the Windows
// rules), with `env` set on top of this process's variables, standard output
// and error collected; waits `timeout` milliseconds at most, then ends it.
Result run(const std::string& program, const std::vector<std::string>& args,
           const Variables& env = {}, DWORD timeout = 30000);
// The same with the whole command line as given, argv[0] included.
Result runLine(const std::string& program, const std::string& line, const Variables& env = {},
               DWORD timeout = 30000);
// `path` with the separators Windows writes.
std::string native(std::string path);
// `program` quoted as the first word of a command line.
std::string quoted(const std::string& program);

// A started program the test follows and may end.
class Child {
public:
    // `flags` are CreateProcess's creation flags.
    Child(const std::string& program, const std::vector<std::string>& args, const Variables& env,
          DWORD flags = 0);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    HANDLE handle() const { return m_process; }

private:
    HANDLE m_process = nullptr;
};

// The directory of the running test program, with '/' separators.
std::string ownDirectory();
// Programs built beside the test program.
std::string built(const std::string& name);

// A copy of the built launcher at `path` that carries `data`.
void makeLauncher(const std::string& path, const ZarvoData& data);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
// Waits up to 20 s for `path` to exist.
bool waitForFile(const std::string& path);
// The probe's report in the file `path`.
nlohmann::json probeReport(const std::string& path);

}  // namespace test
