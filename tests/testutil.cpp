/*
 * Runs built programs as child processes under fully specified conditions and prepares the
 * launcher files they are started from. run() builds a Child, whose constructor writes the input
 * file, composes the command line (prefix, emulator, program), forks and execs. The output goes to
 * files in the Child's own directory, so waitForRecord() can poll it while the program runs, and
 * wait() reads it back into a Run after reaping. waitForStop() and wait() share m_ended and
 * m_status, so that the child is reaped once only. The programs' paths come from environment
 * variables or from macros set at build time.
 */
#include "testutil.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "zarvoimage.h"

namespace test {

bool Run::exited() const { return WIFEXITED(status); }
int Run::code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
int Run::signal() const { return WIFSIGNALED(status) ? WTERMSIG(status) : 0; }

namespace {

// The array execve expects, ended by a null pointer. It borrows the strings' buffers, so `strings`
// must outlive it unchanged.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (const std::string& s : strings) result.push_back(const_cast<char*>(s.c_str()));
    result.push_back(nullptr);
    return result;
}

}  // namespace

namespace {

// The emulator a program of another CPU runs under, with its options: what
// ZARVO_TEST_EMULATOR names (qemu-user, started explicitly), for an ELF file
// that is not for this machine; nothing otherwise.
std::vector<std::string> emulator(const std::string& path) {
    const char* emulator = std::getenv("ZARVO_TEST_EMULATOR");
    if (!emulator || !*emulator) return {};
    // The 20 bytes reach just past the ELF header's machine field at offset 18. A missing or
    // shorter file leaves zeros, and without the ELF magic no emulator is used.
    std::string head(20, '\0');
    std::ifstream(path, std::ios::binary).read(&head[0], 20);
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the E
    // would be read as part of it.
    if (head.compare(0, 4,
                     "\x7f"
                     "ELF") != 0)
        return {};
#if defined(__x86_64__)
    constexpr unsigned Own = 62;
#elif defined(__aarch64__)
    constexpr unsigned Own = 183;
#else
    // No machine number of its own here, so any ELF file that names a machine goes to the
    // emulator.
    constexpr unsigned Own = 0;
#endif
    // Read low byte first: B7 00 gives 183. A big-endian file comes out swapped, 00 16 as 5632
    // instead of 22, which still differs from Own.
    const unsigned machine = static_cast<unsigned char>(head[18]) |
                             static_cast<unsigned>(static_cast<unsigned char>(head[19])) << 8;
    if (machine == Own) return {};
    return {emulator};
}

}  // namespace

// `argv` must hold at least argv[0]. For argv {"x", "a"}, an emulator E gives {E, -0, x, path, a};
// a prefix {P, --} gives {P, --, path, a}; both together give {P, --, E, path, a}.
Child::Child(const std::string& path, const std::vector<std::string>& argv,
             const Options& options) {
    const std::string in = m_io / "in", out = m_io / "out", err = m_io / "err";
    // The input is complete in a file before the start, so neither side can block on a full pipe.
    writeFile(in, options.in);
    // Behind a prefix the program's argv[0] is its path, as the prefix passes it.
    std::string program = path;
    std::vector<std::string> command = argv;
    const std::vector<std::string> emulated = emulator(path);
    m_emulated = !emulated.empty();
    if (!emulated.empty()) {
        program = emulated.front();
        command = emulated;
        if (options.prefix.empty()) command.insert(command.end(), {"-0", argv.at(0)});
        command.push_back(path);
        command.insert(command.end(), argv.begin() + 1, argv.end());
    }
    if (!options.prefix.empty()) {
        const std::vector<std::string> started = command;
        // execve searches no PATH, so the prefix's first word must be a path; a relative one is
        // resolved after the chdir below.
        program = options.prefix.front();
        command = options.prefix;
        if (emulated.empty()) {
            command.push_back(path);
            // The caller's argv[0] is skipped, as `path` has just taken its place.
            command.insert(command.end(), started.begin() + 1, started.end());
        } else {
            command.insert(command.end(), started.begin(), started.end());
        }
    }
    // Both arrays are built before the fork and point into `command` and `options.env`, which stay
    // untouched until execve.
    std::vector<char*> args = pointers(command);
    std::vector<char*> env = pointers(options.env);

    m_pid = ::fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        // Close-on-exec: the program gets its three standard descriptors only.
        const int inFd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Each failing step has an exit code of its own, 120 to 125, with 123 for execve, so a
        // test's result shows where the start broke. _exit leaves the buffers copied from the test
        // program unflushed, which would otherwise be written twice.
        if (inFd < 0 || outFd < 0 || errFd < 0) ::_exit(120);
        if (::dup2(inFd, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) ::_exit(121);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(122);
        if (options.newGroup && ::setpgid(0, 0) != 0) ::_exit(124);
        if (options.stackLimit > 0) {
            // Soft and hard limit alike, so an ordinary program cannot raise it again.
            const rlimit limit{static_cast<rlim_t>(options.stackLimit),
                               static_cast<rlim_t>(options.stackLimit)};
            if (::setrlimit(RLIMIT_STACK, &limit) != 0) ::_exit(125);
        }
        // The caller ignores exactly these: a suite run as a shell's
        // background job would otherwise pass on SIGINT and SIGQUIT ignored.
        for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
        for (const int signal : options.ignore) ::signal(signal, SIG_IGN);
        // This mask replaces the inherited one, which would also survive execve.
        sigset_t mask;
        sigemptyset(&mask);
        for (const int signal : options.block) sigaddset(&mask, signal);
        ::sigprocmask(SIG_SETMASK, &mask, nullptr);
        // Closing comes after the dup2 calls, which would fill these descriptors again.
        for (const int fd : options.close) ::close(fd);
        ::execve(program.c_str(), args.data(), env.data());
        ::_exit(123);
    }
}

std::string Child::out() const { return readFile(m_io / "out"); }

bool Child::waitForRecord(const std::string& text) const {
    for (int i = 0; i < 2000; ++i) {
        // An unfinished record has no zero byte yet and is left out, so half-written text never
        // matches.
        const std::vector<std::string> seen = records(out());
        if (std::find(seen.begin(), seen.end(), text) != seen.end()) return true;
        ::usleep(10000);
    }
    return false;
}

int Child::waitForStop() {
    int status = 0;
    while (::waitpid(m_pid, &status, WUNTRACED) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    // A stopped child is not reaped, so it can be waited for again. Its stop status stays out of
    // m_status, which holds the final one.
    if (WIFSTOPPED(status)) return WSTOPSIG(status);
    m_ended = true;
    m_status = status;
    return 0;
}

Run Child::wait() {
    Run result;
    // When waitForStop() has already reaped the child, a second waitpid would fail; m_ended skips
    // it and the stored status is used.
    while (!m_ended && ::waitpid(m_pid, &m_status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    m_ended = true;
    result.status = m_status;
    result.out = out();
    result.err = readFile(m_io / "err");
    // What qemu-user says of a signal the emulated program died of is its own.
    static const std::string Said = "qemu: uncaught target signal";
    // Erases from the message through its newline. With none, npos + 1 wraps to 0 and 0 - at is a
    // huge count, which erase cuts to the end of the text.
    for (std::size_t at; m_emulated && (at = result.err.find(Said)) != std::string::npos;) {
        result.err.erase(at, result.err.find('\n', at) + 1 - at);
    }
    return result;
}

bool emulated() { return !emulator(launcherBinary()).empty(); }

bool startsUnchecked() { return emulated(); }

Run run(const std::string& path, const std::vector<std::string>& argv, const Options& options) {
    // The temporary Child lives until the full expression ends, so wait() still finds its output
    // files.
    return Child(path, argv, options).wait();
}

std::string ownDirectory() {
    char buffer[PATH_MAX] = {};
    // readlink adds no terminator, so the length comes from n; on failure the result is empty.
    // "/b/tests/unit" gives "/b/tests".
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    const std::string self(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    return self.substr(0, self.rfind('/'));
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

Run zarvogen(const std::vector<std::string>& args, const std::string& home,
             const std::string& cwd) {
    std::vector<std::string> argv{"zarvogen"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(producerBinary(), argv, {cleanEnv(home), cwd, ""});
}

std::vector<std::string> cleanEnv(const std::string& home) {
    // Nothing of the test program's own environment gets through, including the ZARVO_ variables
    // that steer the tests.
    return {"PATH=/usr/bin:/bin", "HOME=" + home};
}

// A file that cannot be opened reads as empty, which lets the polling callers start before it
// exists.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& bytes, unsigned mode) {
    {
        // The block closes the stream before the chmod and before a caller can exec the file,
        // which Linux refuses while it is open for writing. The chmod sets the exact mode,
        // whatever the umask, on an existing file too.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << bytes;
        if (!file) throw std::runtime_error("cannot write " + path);
    }
    ::chmod(path.c_str(), mode);
}

unsigned long fromEnvironment(const char* name, unsigned long fallback) {
    const char* value = std::getenv(name);
    // Text that begins with no number gives 0, not the fallback; "12x" gives 12.
    return value && *value ? std::strtoul(value, nullptr, 10) : fallback;
}

bool exists(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a dangling symbolic link exists.
    return ::lstat(path.c_str(), &info) == 0;
}

// "a\0\0b" gives "a" and an empty record; the unterminated "b" is dropped.
std::vector<std::string> records(const std::string& out) {
    std::vector<std::string> result;
    std::string::size_type start = 0, zero;
    while ((zero = out.find('\0', start)) != std::string::npos) {
        result.push_back(out.substr(start, zero - start));
        start = zero + 1;
    }
    return result;
}

pid_t probePid(const std::string& out) {
    for (const std::string& r : records(out)) {
        if (r.rfind("pid ", 0) == 0) return static_cast<pid_t>(std::atoi(r.c_str() + 4));
    }
    return -1;
}

void makeLauncher(const std::string& path, const ZarvoData& data) {
    ZarvoImage image;
    std::string error = image.load(launcherBinary());
    // Each step runs only if the one before returned no error, so the first error is the one
    // thrown.
    if (error.empty()) error = image.setText(data.toJson());
    if (error.empty()) error = image.save(path, true);
    if (!error.empty()) throw std::runtime_error(error);
}

void makeLauncher(const std::string& path, const std::string& app,
                  const std::vector<std::string>& args) {
    ZarvoData data;
    data.setApp(ZarvoPath(app));
    data.setArgs(args);
    makeLauncher(path, data);
}

// The program of that name in the directory ZARVO_TEST_BIN names (another
// build of the same sources), else this build's.
static std::string underTest(const std::string& name, const std::string& built) {
    const char* other = std::getenv("ZARVO_TEST_BIN");
    return other && *other ? std::string(other) + "/" + name : built;
}

// The path is settled at the first call; later changes to the environment have no effect.
const std::string& launcherBinary() {
    // A launcher of another build alone (make test-arm64 and the other CPUs': the producer stays
    // this one).
    static const std::string Path = std::getenv("ZARVO_TEST_LAUNCHER_FILE")
                                        ? std::getenv("ZARVO_TEST_LAUNCHER_FILE")
                                        : underTest("zarvo", ZARVO_TEST_LAUNCHER);
    return Path;
}

const std::string& producerBinary() {
    static const std::string Path = underTest("zarvogen", ZARVO_TEST_PRODUCER);
    return Path;
}

// Unlike the launcher and the producer, the probe is this build's even when ZARVO_TEST_BIN names
// another.
const std::string& probeBinary() {
    static const std::string Path = ZARVO_TEST_PROBE;
    return Path;
}

const std::string& logDriverBinary() {
    static const std::string Path = ZARVO_TEST_LOGDRIVER;
    return Path;
}

std::vector<std::string> faults(const std::vector<std::string>& options) {
    std::vector<std::string> command{ZARVO_TEST_FAULTS};
    command.insert(command.end(), options.begin(), options.end());
    // Ends the hook's own options; Child appends the program and its arguments behind it.
    command.push_back("--");
    return command;
}

std::vector<std::string> refusing(const std::string& calls) {
    return {ZARVO_TEST_REFUSE, calls, "--"};
}

pid_t pausedAt(const std::string& flag) {
    for (int i = 0; i < 10000; ++i) {
        const std::string text = readFile(flag);
        // The closing newline marks the pid as complete: without the check, "12" could be read of
        // a "1234" still being written.
        if (!text.empty() && text.back() == '\n') return static_cast<pid_t>(std::stol(text));
        ::usleep(1000);
    }
    return 0;
}

}  // namespace test

std::string test::withoutAreaSection(std::string launcher) {
    // The zero bytes on both sides match the name as a whole string table entry, not as part of a
    // longer one. They need an explicit length, since a plain "\0" converts to an empty string.
    const std::string name = std::string("\0", 1) + ZarvoData::AreaSection + std::string("\0", 1);
    const std::size_t at = launcher.find(name);
    if (at == std::string::npos || launcher.find(name, at + 1) != std::string::npos)
        throw std::runtime_error(
            "the launcher names its area's section once, in its section table");
    // The section name's last letter: for a name of 4 letters, name.size() is 6 and the letter is
    // at + 4. Overwriting one byte keeps the file's size and every offset in it.
    launcher[at + name.size() - 2] = 'X';
    return launcher;
}
