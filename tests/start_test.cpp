// Where the launcher starts its target: wherever a direct start would start
// it (another pid namespace, a small stack, a sandbox that refuses calls),
// and what it lets go of once the target runs (the caller's pipes).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "testutil.h"

namespace {

class Start : public ::testing::Test {
protected:
    Start() { test::makeLauncher(launcher, test::probeBinary(), {"lead"}); }

    test::Options options(std::vector<std::string> env = {}) const {
        std::vector<std::string> all = test::cleanEnv(dir.path());
        all.insert(all.end(), env.begin(), env.end());
        return {all, dir.path(), ""};
    }

    const std::vector<std::string> started{"arg " + test::probeBinary(), "arg lead", "arg x"};
    test::TempDir dir;
    const std::string launcher = dir / "l";
};

// The children of `pid`, as the kernel lists them.
std::vector<pid_t> children(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> found;
    for (pid_t child; in >> child;) found.push_back(child);
    return found;
}

// Whether `pid` has ended (gone, or a zombie nobody has reaped yet).
bool ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const std::size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.compare(close + 2, 1, "Z") == 0);
}

// In a pid namespace of its own the target is process 1, whose parent, the launcher, is outside:
// it starts all the same, and dies with a launcher killed by SIGKILL.
TEST_F(Start, InAnotherPidNamespace) {
    ZARVO_SKIP_THROUGH_ANOTHER_PROGRAM();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a pid namespace";
#ifdef ZARVO_TEST_SANITIZED
    GTEST_SKIP() << "LeakSanitizer cannot stop the world of a process in another pid namespace";
#endif
    test::Options o = options();
    o.prefix = {"/usr/bin/unshare", "--pid"};
    const test::Run r = test::run(launcher, {"l", "x"}, o);
    if (r.err.find("unshare failed") != std::string::npos) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(test::records(r.out), started);

    // nsenter into the namespace of a process that is its own init.
    test::Options init = options();
    test::Child sleeper("/usr/bin/unshare", {"unshare", "--pid", "--fork", "/bin/sleep", "20"},
                        init);
    pid_t inside = 0;
    for (int i = 0; i < 200 && !inside; ++i) {
        const std::vector<pid_t> found = children(sleeper.pid());
        if (!found.empty()) inside = found[0];
        if (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(inside, 0);
    o.prefix = {"/usr/bin/nsenter", "-t", std::to_string(inside), "-p", "-F"};
    const test::Run entered = test::run(launcher, {"l", "x"}, o);
    EXPECT_EQ(entered.code(), 0) << entered.err;
    EXPECT_EQ(test::records(entered.out), started);
    kill(sleeper.pid(), SIGKILL);
    sleeper.wait();

    // A launcher killed there takes its target along.
    o = options({"PROBE_WAIT=1"});
    o.prefix = {"/usr/bin/unshare", "--pid"};
    test::Child waiting(launcher, {"l"}, o);
    ASSERT_TRUE(waiting.waitForRecord("ready")) << waiting.out();
    const std::vector<pid_t> targets = children(waiting.pid());
    ASSERT_EQ(targets.size(), 1u);
    ASSERT_EQ(kill(waiting.pid(), SIGKILL), 0);
    EXPECT_EQ(waiting.wait().signal(), SIGKILL);
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = ended(targets[0]);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "target " << targets[0] << " outlived its launcher";
}

// A stack limit that a direct start survives, 16 KiB, starts the target in both modes: the
// child that becomes the target has a stack of its own outside the launcher's.
TEST_F(Start, SmallStack) {
    ZARVO_SKIP_UNDER_QEMU("qemu-user sets up a stack of its own");
#ifdef ZARVO_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers need a stack of their own, and the child takes the launcher's";
#endif
    for (const bool exec : {false, true}) {
        SCOPED_TRACE(exec ? "exec" : "spawn");
        ZarvoData data;
        data.setApp(ZarvoPath(test::probeBinary()));
        data.setArgs({"lead"});
        data.setExec(exec);
        test::makeLauncher(launcher, data);
        test::Options o = options();
        o.stackLimit = 16 * 1024;
        const test::Run r = test::run(launcher, {"l", "x"}, o);
        EXPECT_EQ(r.code(), 0) << r.err;
        EXPECT_EQ(test::records(r.out), started);
    }
}

// A sandbox that refuses clone (and clone3), or prctl, gets the start it allows, without the
// tie that kills the target with its launcher, and not a word on standard error.
TEST_F(Start, InASandbox) {
    ZARVO_SKIP_THROUGH_ANOTHER_PROGRAM();
#ifndef __x86_64__
    GTEST_SKIP() << "the sandbox's filter is written for x86-64";
#endif
#ifdef ZARVO_TEST_SANITIZED
    GTEST_SKIP()
        << "the leak checker stops the world by clone and prctl, which the sandbox refuses";
#endif
    for (const char* calls : {"clone,clone3", "prctl", "clone,clone3,prctl"}) {
        SCOPED_TRACE(calls);
        test::Options o = options();
        o.prefix = test::refusing(calls);
        const test::Run r = test::run(launcher, {"l", "x"}, o);
        EXPECT_EQ(r.code(), 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(test::records(r.out), started);
    }
}

// A signal sent to the caller's whole process group reaches a spawn-mode target twice, directly
// and through its launcher, which cannot tell it from one sent to it alone; an exec-mode target,
// once. (A real-time signal is queued, so each delivery counts.)
TEST_F(Start, GroupSignalCount) {
    ZARVO_SKIP_UNDER_QEMU("qemu-user does not pass real-time signals on as the kernel does");
    const int signal = SIGRTMIN + 2;
    for (const bool exec : {false, true}) {
        SCOPED_TRACE(exec ? "exec" : "spawn");
        ZarvoData data;
        data.setApp(ZarvoPath(test::probeBinary()));
        data.setExec(exec);
        test::makeLauncher(launcher, data);
        test::Options o =
            options({"PROBE_WAIT=1", "PROBE_COUNT=1", "PROBE_TRAP=" + std::to_string(signal)});
        o.newGroup = true;
        test::Child child(launcher, {"l"}, o);
        ASSERT_TRUE(child.waitForRecord("ready")) << child.out();
        ASSERT_EQ(kill(-child.pid(), signal), 0);
        const test::Run r = child.wait();
        EXPECT_EQ(r.code(), 0) << r.err;
        const std::vector<std::string> records = test::records(r.out);
        EXPECT_EQ(records.back(), exec ? "count 1" : "count 2") << r.out;
    }
}

// A program started with `in` and `out` as its standard input and output.
pid_t startWith(const std::string& path, const std::vector<std::string>& argv, int in, int out,
                const test::Options& o) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    std::vector<char*> args, env;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : o.env) env.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    env.push_back(nullptr);
    execve(path.c_str(), args.data(), env.data());
    _exit(127);
}

// Once its target runs, the launcher holds none of the caller's pipes: the caller sees the end of
// the target's output when the target closes it, and a write to the target's closed input fails,
// while the target still runs.
TEST_F(Start, LetsGoOfTheCallersPipes) {
    ZARVO_SKIP_UNDER_QEMU("qemu-user holds descriptors of its own");
    const auto sh = [&](const std::string& script) {
        ZarvoData data;
        data.setApp(ZarvoPath("/bin/sh"));
        data.setArgs({"-c", script});
        test::makeLauncher(launcher, data);
    };
    int output[2], input[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    sh("echo done; exec >&-; sleep 2");
    const auto begun = std::chrono::steady_clock::now();
    pid_t pid = startWith(launcher, {"l"}, input[0], output[1], options());
    close(output[1]);
    std::string read;
    char buffer[64];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) read.append(buffer, n);
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_EQ(read, "done\n");
    EXPECT_LT(took, std::chrono::milliseconds(1500)) << "the end came with the launcher's";
    close(output[0]);
    int status = 0;
    waitpid(pid, &status, 0);

    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    sh("exec <&-; sleep 2");
    pid = startWith(launcher, {"l"}, input[0], output[1], options());
    close(input[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const ssize_t written = write(input[1], "x", 1);
    const int error = errno;
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(written, -1);
    EXPECT_EQ(error, EPIPE);
    close(input[1]);
    close(output[0]);
    close(output[1]);
    waitpid(pid, &status, 0);
}

}  // namespace
