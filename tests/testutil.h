#pragma once

#include <string>
#include <vector>

#include "zarvodata.h"

namespace test {

// A fresh directory under $TMPDIR, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

struct Run {
    int status = 0;  // raw wait status
    std::string out;
    std::string err;

    bool exited() const;
    int code() const;    // exit code, or -1 when ended by a signal
    int signal() const;  // terminating signal, or 0
};

struct Options {
    std::vector<std::string> env;  // the whole environment, NAME=VALUE
    std::string cwd;               // "" keeps the current one
    std::string in;                // fed to standard input
};

// Runs `path` with exactly `argv` (argv[0] included).
Run run(const std::string& path, const std::vector<std::string>& argv, const Options& options);

// PATH only, plus HOME pointing at `home`: tests never touch the real home.
std::vector<std::string> cleanEnv(const std::string& home);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes, unsigned mode = 0644);
bool exists(const std::string& path);

// Splits the probe's output: one item per zero-terminated record.
std::vector<std::string> records(const std::string& out);

// A copy of the built launcher at `path` that carries `data`.
void makeLauncher(const std::string& path, const ZarvoData& data);

// The test's own built programs.
const std::string& launcherBinary();
const std::string& producerBinary();
const std::string& probeBinary();
const std::string& logDriverBinary();

}  // namespace test
