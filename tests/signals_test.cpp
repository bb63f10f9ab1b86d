// The launcher in a terminal or under a supervisor: who gets which signal,
// and what its caller sees when the target is killed or stops.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "testutil.h"

namespace {

class Signals : public ::testing::Test {
protected:
    void SetUp() override { test::makeLauncher(launcher, test::probeBinary()); }

    test::Options options(std::vector<std::string> env) const {
        std::vector<std::string> all = test::cleanEnv(home.path());
        all.insert(all.end(), env.begin(), env.end());
        test::Options o{all, "", ""};
        o.newGroup = true;
        return o;
    }

    // The probe's pid, once it waits for a signal.
    pid_t targetOf(const test::Child& child) const {
        EXPECT_TRUE(child.waitForRecord("ready")) << child.out();
        return test::probePid(child.out());
    }

    test::TempDir dir, home;
    std::string launcher = dir / "launcher";
};

// Ctrl-C reaches the whole job: a target that handles it goes on, and so does its launcher.
TEST_F(Signals, InterruptHandledByTarget) {
    test::Child child(launcher, {"l"}, options({"PROBE_WAIT=1", "PROBE_TRAP=2", "PROBE_EXIT=5"}));
    targetOf(child);
    ASSERT_EQ(kill(-child.pid(), SIGINT), 0);
    const test::Run r = child.wait();
    EXPECT_TRUE(r.exited());
    EXPECT_EQ(r.code(), 5);
    EXPECT_EQ(test::records(r.out).back(), "trapped 2");
}

// A target that does not handle Ctrl-C dies of it, and so does its launcher.
TEST_F(Signals, InterruptKillingTarget) {
    test::Child child(launcher, {"l"}, options({"PROBE_WAIT=1"}));
    targetOf(child);
    ASSERT_EQ(kill(-child.pid(), SIGINT), 0);
    EXPECT_EQ(child.wait().signal(), SIGINT);
}

// A killed target's launcher dies of the same signal, as the target started directly does, and
// leaves no core file of its own.
TEST_F(Signals, DiesAsItsTargetDies) {
    for (const int signal : {SIGINT, SIGTERM, SIGKILL, SIGSEGV}) {
        SCOPED_TRACE(strsignal(signal));
        test::TempDir cwd;
        test::Options o = options({"PROBE_SIGNAL=" + std::to_string(signal)});
        o.cwd = cwd.path();
        o.prefix = {"/bin/sh", "-c", "ulimit -c unlimited 2>/dev/null; exec \"$0\" \"$@\""};
        const test::Run direct = test::run(test::probeBinary(), {"probe"}, o);
        const test::Run launched = test::run(launcher, {"l"}, o);
        EXPECT_EQ(direct.signal(), signal);
        EXPECT_EQ(launched.signal(), signal);
        EXPECT_FALSE(WCOREDUMP(launched.status));
        EXPECT_EQ(launched.err, "");
    }
}

// qemu-user takes the host's fault signals for faults of the program it emulates, and under
// load it may take one that kill sent for such a fault too, ending the emulated launcher with
// it (seen with SIGSEGV and SIGBUS, and with SIGILL on s390x): what the launcher does with
// them is shown where it runs natively.
bool takenForOwnFault(int signal) {
    return test::emulated() && (signal == SIGSEGV || signal == SIGBUS || signal == SIGILL ||
                                signal == SIGFPE || signal == SIGTRAP || signal == SIGSYS);
}

// Whatever another process sends to the launcher's pid reaches the target, once.
TEST_F(Signals, SentToTheLauncherReachTheTarget) {
    for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                             SIGWINCH, SIGIO, SIGABRT, SIGSEGV, SIGRTMIN + 2}) {
        SCOPED_TRACE(strsignal(signal));
        // qemu-user keeps real-time signals of its own and numbers the rest anew.
        if (signal >= SIGRTMIN && test::emulated()) continue;
        if (takenForOwnFault(signal)) continue;
        const std::string number = std::to_string(signal);
        test::Child child(
            launcher, {"l"},
            options({"PROBE_WAIT=1", "PROBE_TRAP=" + number, "PROBE_COUNT=1", "PROBE_EXIT=5"}));
        targetOf(child);
        ASSERT_EQ(kill(child.pid(), signal), 0);
        const test::Run r = child.wait();
        EXPECT_EQ(r.code(), 5);
        const std::vector<std::string> records = test::records(r.out);
        EXPECT_EQ(std::vector<std::string>(records.end() - 2, records.end()),
                  (std::vector<std::string>{"trapped " + number, "count 1"}));
    }
}

// A signal sent to the launcher alone ends a target that does not handle it, and the launcher
// with it; nothing is left running. The fault signals sent by kill are the target's too (a
// supervisor's watchdog sends SIGABRT).
TEST_F(Signals, KilledThroughTheLauncher) {
    for (const int signal :
         {SIGTERM, SIGHUP, SIGUSR1, SIGABRT, SIGSEGV, SIGILL, SIGFPE, SIGBUS, SIGTRAP, SIGSYS}) {
        SCOPED_TRACE(strsignal(signal));
        if (takenForOwnFault(signal)) continue;
        std::vector<std::string> env{"PROBE_WAIT=1", "ZARVO_LOG=1"};
#ifdef ZARVO_TEST_SANITIZED
        // The sanitizer's runtime in the probe would take a fault signal for its own crash.
        env.push_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0");
#endif
        test::Child child(launcher, {"l"}, options(env));
        const pid_t target = targetOf(child);
        ASSERT_GT(target, 0);
        ASSERT_EQ(kill(child.pid(), signal), 0);
        const test::Run r = child.wait();
        EXPECT_EQ(r.signal(), signal);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(test::alive(target));
        const std::string log = test::readFile(home / ".zarvo.log");
        EXPECT_NE(log.find("Exit: " + std::to_string(signal) + "\n"), std::string::npos) << log;
    }
}

// What the target sends to its own process group reaches the launcher too, but is not sent back.
TEST_F(Signals, TargetsGroupSignalIsNotReturned) {
    const test::Run r =
        test::run(launcher, {"l"},
                  options({"PROBE_TRAP=10", "PROBE_GROUP=10", "PROBE_WAIT=1", "PROBE_COUNT=1"}));
    EXPECT_EQ(r.code(), 0);
#ifdef ZARVO_TEST_PORTABLE_SIGNALS
    // The limit of the portable loop: it cannot tell who sent a signal, so the
    // target's own comes back to it (merged with the first if that is still
    // pending).
    const std::string count = test::records(r.out).back();
    EXPECT_TRUE(count == "count 2" || count == "count 1") << count;
#else
    EXPECT_EQ(test::records(r.out).back(), "count 1");
#endif
}

// A target that stops itself stops its launcher, so a shell takes its terminal back; continuing
// the launcher continues the target.
TEST_F(Signals, StoppedTargetStopsTheLauncher) {
    for (const int signal : {SIGTSTP, SIGSTOP, SIGTTOU}) {
        SCOPED_TRACE(strsignal(signal));
        test::Child child(launcher, {"l"},
                          options({"PROBE_STOP=" + std::to_string(signal), "PROBE_EXIT=7"}));
        EXPECT_EQ(child.waitForStop(), signal);
        ASSERT_EQ(kill(child.pid(), SIGCONT), 0);
        EXPECT_EQ(child.wait().code(), 7);
    }
}

// `yes | head -1` under pipefail: the launcher of yes shows the broken pipe as yes does.
TEST_F(Signals, BrokenPipeInAPipeline) {
    ZARVO_SKIP_THROUGH_ANOTHER_PROGRAM();
    test::makeLauncher(launcher, "/usr/bin/yes");
    const std::string script = "set -o pipefail; \"$0\" | head -1 > /dev/null; echo $?";
    for (const std::string& program : {std::string("/usr/bin/yes"), launcher}) {
        const test::Run r = test::run("/bin/bash", {"bash", "-c", script, program}, options({}));
        EXPECT_EQ(r.out, "141\n") << program;
    }
}

// A caller that ignores SIGCHLD still gets the target's status.
TEST_F(Signals, IgnoredChildSignal) {
    test::Options o = options({"PROBE_EXIT=7"});
    o.ignore = {SIGCHLD};
    const test::Run r = test::run(launcher, {"l"}, o);
    EXPECT_EQ(r.code(), 7);
    EXPECT_EQ(r.err, "");
}

// The target starts with the ignored and blocked signals its launcher's caller gave.
TEST_F(Signals, TargetInheritsCallersSignals) {
    ZARVO_SKIP_UNDER_QEMU(
        "qemu-user handles every signal itself, so the caller's ignored ones are not ignored when "
        "the target starts");
    struct Caller {
        std::vector<int> ignore, block;
    };
    const Caller callers[] = {
        {{}, {}},
        {{SIGINT}, {}},
        {{SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}, {SIGUSR1, SIGTERM}},
        {{SIGUSR2}, {SIGINT, SIGHUP, SIGCHLD}},
    };
    for (const Caller& caller : callers) {
        test::Options o = options({"PROBE_SIGNALS=1"});
        o.ignore = caller.ignore;
        o.block = caller.block;
        const test::Run direct = test::run(test::probeBinary(), {"probe"}, o);
        const test::Run launched = test::run(launcher, {"l"}, o);
        ASSERT_EQ(launched.code(), 0) << launched.err;
        const std::vector<std::string> expected = test::records(direct.out);
        const std::vector<std::string> got = test::records(launched.out);
        EXPECT_EQ(std::vector<std::string>(got.end() - 2, got.end()),
                  std::vector<std::string>(expected.end() - 2, expected.end()));
    }
}

// Once the target has ended, a signal can no longer change how the launcher ends: a caller that
// sends SIGTERM until the launcher is gone sees the target's own status every time.
TEST_F(Signals, NoDeathAfterTheTargetsEnd) {
    for (int run = 0; run < 300; ++run) {
        test::Child child(launcher, {"l"}, options({"PROBE_WAIT=1", "PROBE_TRAP=15"}));
        ASSERT_TRUE(child.waitForRecord("ready")) << child.out();
        // Until it has ended: a zombie takes signals too, and ignores them.
        const std::string stat = "/proc/" + std::to_string(child.pid()) + "/stat";
        while (kill(child.pid(), SIGTERM) == 0) {
            const std::string fields = test::readFile(stat);
            if (fields.find(") Z ") != std::string::npos) break;
        }
        const test::Run r = child.wait();
        ASSERT_TRUE(r.exited()) << "run " << run << " ended by signal " << r.signal();
        ASSERT_EQ(r.code(), 0) << "run " << run;
    }
}

// A timer its caller armed before the exec fires in the launcher: the target gets it, as a
// direct start would, and dies of it.
TEST_F(Signals, TimerArmedBeforeTheExec) {
    test::Options o = options({"PROBE_WAIT=1"});
    o.prefix = {"/usr/bin/perl", "-e", "alarm 1; exec { $ARGV[0] } @ARGV or die"};
    const test::Run r = test::run(launcher, {"l"}, o);
    EXPECT_EQ(r.signal(), SIGALRM);
    EXPECT_EQ(test::records(r.out).back(), "ready");
}

// A launcher killed by SIGKILL, which it cannot pass on, takes its target along, as a caller
// that kills a program started directly ends it (timeout -k, a supervisor).
TEST_F(Signals, KilledLauncherTakesItsTarget) {
    test::Child child(launcher, {"l"}, options({"PROBE_WAIT=1", "PROBE_TRAP=15"}));
    const pid_t target = targetOf(child);
    ASSERT_GT(target, 0);
    ASSERT_EQ(kill(child.pid(), SIGKILL), 0);
    EXPECT_EQ(child.wait().signal(), SIGKILL);
    for (int tries = 0; tries < 200 && test::alive(target); ++tries) usleep(10000);
    EXPECT_FALSE(test::alive(target));
}

// The pid of the first child of `pid`, 0 when it has none (yet).
pid_t firstChild(pid_t pid) {
    const std::string id = std::to_string(pid);
    return static_cast<pid_t>(
        std::atoi(test::readFile("/proc/" + id + "/task/" + id + "/children").c_str()));
}

// The state letter of `pid` in /proc: S, T, Z...
char stateOf(pid_t pid) {
    const std::string stat = test::readFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

// As process 1 of a pid namespace the launcher cannot stop itself: a target stopped from outside
// stays stopped until someone continues it (no spin of stop and continue), and a fault signal
// sent to the launcher still reaches the target, which the launcher cannot die of: it exits with
// 128 + N.
TEST_F(Signals, AsProcessOne) {
    ZARVO_SKIP_THROUGH_ANOTHER_PROGRAM();
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a pid namespace";
    test::Child child("/usr/bin/unshare", {"unshare", "--pid", "--fork", "--mount-proc", launcher},
                      options({"PROBE_WAIT=1"}));
    if (!child.waitForRecord("ready")) {
        const test::Run r = child.wait();
        if (r.code() == 1 && r.out.empty()) GTEST_SKIP() << "no pid namespace here: " << r.err;
        FAIL() << r.err;
    }
    const pid_t one = firstChild(child.pid());
    const pid_t target = firstChild(one);
    ASSERT_GT(target, 0);
    ASSERT_EQ(kill(target, SIGSTOP), 0);
    for (int tries = 0; tries < 200 && stateOf(target) != 'T'; ++tries) usleep(10000);
    usleep(300000);
    EXPECT_EQ(stateOf(target), 'T');
    // Continued through the launcher, as a direct start would be.
    ASSERT_EQ(kill(one, SIGCONT), 0);
    for (int tries = 0; tries < 200 && stateOf(target) == 'T'; ++tries) usleep(10000);
    EXPECT_NE(stateOf(target), 'T');
    ASSERT_EQ(kill(one, SIGABRT), 0);
    const test::Run r = child.wait();
    EXPECT_EQ(r.code(), 128 + SIGABRT) << r.err;
    EXPECT_FALSE(test::alive(target));
}

}  // namespace
