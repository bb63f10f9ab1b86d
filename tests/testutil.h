#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tempdir.h"
#include "zarvodata.h"
#include "zarvoversion.h"

namespace test {

// What begins every line the launcher logs.
inline const std::string LogPrefix = "Zarvogen " ZARVO_VERSION ": ";

struct Run {
    int status = 0;  // raw wait status
    std::string out;
    std::string err;

    bool exited() const;
    int code() const;    // exit code, or -1 when ended by a signal
    int signal() const;  // terminating signal, or 0
};

struct Options {
    std::vector<std::string> env;          // the whole environment, NAME=VALUE
    std::string cwd;                       // "" keeps the current one
    std::string in;                        // fed to standard input
    std::vector<int> ignore = {};          // signals the caller ignores
    std::vector<int> block = {};           // signals the caller blocks
    bool newGroup = false;                 // a process group of its own, as a shell job has
    long stackLimit = 0;                   // bytes; bounds the argument space of every exec
    std::vector<int> close = {};           // standard descriptors left closed
    std::vector<std::string> prefix = {};  // a command that execs the program, such as setpriv
};

// A program started with exactly `argv` (argv[0] included), its output
// collected in files.
class Child {
public:
    Child(const std::string& path, const std::vector<std::string>& argv, const Options& options);
    pid_t pid() const { return m_pid; }
    // Waits (20 s at most) until the output holds the record `text`.
    bool waitForRecord(const std::string& text) const;
    std::string out() const;
    // Waits until it stops or ends: the stop signal, or 0 when it ended.
    int waitForStop();
    Run wait();

private:
    TempDir m_io;
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_status = 0;
    bool m_emulated = false;
};

// Whether the launcher under test runs under an emulator (make test-arm64, test-s390x:
// qemu-user, started explicitly), and whether it then reports every start as
// a success (the child exits 127 instead): qemu-user forks in place of
// clone's CLONE_VM | CLONE_VFORK, so the child's error never reaches the
// launcher's memory.
bool emulated();
bool startsUnchecked();

Run run(const std::string& path, const std::vector<std::string>& argv, const Options& options);

// A test qemu-user cannot support at all skips, saying why.
#define ZARVO_SKIP_UNDER_QEMU(why) \
    if (test::emulated()) GTEST_SKIP() << "under qemu-user: " << why
// One that starts the launcher through another program (a shell, timeout,
// setpriv) skips under qemu-user: the system cannot run the foreign file
// itself without binfmt_misc, which the tests never register.
#define ZARVO_SKIP_THROUGH_ANOTHER_PROGRAM()                                \
    ZARVO_SKIP_UNDER_QEMU(                                                  \
        "it starts the launcher through another program, which cannot run " \
        "another CPU's file without binfmt_misc (never registered for the " \
        "tests)")
// One that sees a start fail skips under qemu-user.
#define ZARVO_SKIP_UNCHECKED_STARTS()                                                     \
    if (test::startsUnchecked())                                                          \
    GTEST_SKIP() << "under qemu-user a failed start is reported as a success (qemu-user " \
                    "forks for CLONE_VFORK): the child exits 127 instead"

// The built producer run with `args` in `cwd`, with a clean environment
// whose HOME is `home`.
Run zarvogen(const std::vector<std::string>& args, const std::string& home, const std::string& cwd);

// The directory of the running test program.
std::string ownDirectory();

// Whether a process of that pid is still there (not yet reaped, or alive).
bool alive(pid_t pid);

// PATH only, plus HOME pointing at `home`: tests never touch the real home.
std::vector<std::string> cleanEnv(const std::string& home);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes, unsigned mode = 0644);
bool exists(const std::string& path);

// A number a long-running test takes from the environment (a seed, a count
// of cases), or `fallback` where it is unset.
unsigned long fromEnvironment(const char* name, unsigned long fallback);

// The pid the probe reported in its output, or -1.
pid_t probePid(const std::string& out);

// Splits the probe's output: one item per zero-terminated record.
std::vector<std::string> records(const std::string& out);

// The bytes of a launcher as a launcher from before the area had a section
// of its own: its section table names the section otherwise, so that a
// producer finds the area by its content.
std::string withoutAreaSection(std::string launcher);

// A copy of the built launcher at `path` that carries `data`.
void makeLauncher(const std::string& path, const ZarvoData& data);
// The same for a description of `app` and `args` alone.
void makeLauncher(const std::string& path, const std::string& app,
                  const std::vector<std::string>& args = {});

// The test's own built programs.
const std::string& launcherBinary();
const std::string& producerBinary();
const std::string& probeBinary();
const std::string& logDriverBinary();
// The fault hook (support/faults.c): runs a program under ptrace, held at its
// save's fsync or with hard links refused; put it in Options::prefix.
std::vector<std::string> faults(const std::vector<std::string>& options);
// A sandbox that makes the system calls `calls` ("clone,clone3") fail with
// EPERM (support/refuse.c); put it in Options::prefix.
std::vector<std::string> refusing(const std::string& calls);
// Waits up to 10 s for the file of `--pause-at-fsync FILE`: the pid of the
// program held there, or 0.
pid_t pausedAt(const std::string& flag);

}  // namespace test
