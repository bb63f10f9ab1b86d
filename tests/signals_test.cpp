// The launcher in a terminal or under a supervisor: who gets which signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "testutil.h"

namespace {

class Signals : public ::testing::Test {
protected:
    void SetUp() override {
        ZarvoData data;
        data.setApp(ZarvoPath(test::probeBinary()));
        test::makeLauncher(launcher, data);
    }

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

// A target that does not handle Ctrl-C dies of it, and the launcher tells so with 2.
TEST_F(Signals, InterruptKillingTarget) {
    test::Child child(launcher, {"l"}, options({"PROBE_WAIT=1"}));
    targetOf(child);
    ASSERT_EQ(kill(-child.pid(), SIGINT), 0);
    const test::Run r = child.wait();
    EXPECT_TRUE(r.exited());
    EXPECT_EQ(r.code(), 2);
}

// A request to stop sent to the launcher alone reaches the target; nothing is left running.
TEST_F(Signals, TerminateAndHangupArePassedOn) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        test::Child child(launcher, {"l"}, options({"PROBE_WAIT=1", "ZARVO_LOG=1"}));
        const pid_t target = targetOf(child);
        ASSERT_GT(target, 0);
        ASSERT_EQ(kill(child.pid(), signal), 0);
        const test::Run r = child.wait();
        EXPECT_TRUE(r.exited()) << signal;
        EXPECT_EQ(r.code(), signal);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(test::alive(target));
        const std::string log = test::readFile(home / ".zarvo.log");
        EXPECT_NE(log.find("Exit: " + std::to_string(signal) + "\n"), std::string::npos) << log;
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

}  // namespace
