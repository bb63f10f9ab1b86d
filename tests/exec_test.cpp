// Exec mode: the launcher becomes its target, so a caller deals with the
// target itself; and the statuses of a start that fails, in both modes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testutil.h"
#include "zarvoimage.h"

namespace {

class Exec : public ::testing::Test {
protected:
    // A launcher at `path` for `app` and `args`, in exec mode or not.
    void make(const std::string& path, const std::string& app, bool exec,
              const std::vector<std::string>& args = {}) {
        ZarvoData data;
        data.setApp(ZarvoPath(app));
        data.setArgs(args);
        data.setExec(exec);
        test::makeLauncher(path, data);
    }

    test::Options options(const std::vector<std::string>& env = {}) const {
        std::vector<std::string> all = test::cleanEnv(dir.path());
        all.insert(all.end(), env.begin(), env.end());
        return {all, dir.path(), ""};
    }

    test::TempDir dir;
    const std::string launcher = dir / "l";
};

// The target runs in the launcher's own process.
TEST_F(Exec, SameProcess) {
    make(launcher, "/bin/sh", true, {"-c", "echo $$"});
    test::Child child(launcher, {"l"}, options());
    const test::Run r = child.wait();
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(r.out, std::to_string(child.pid()) + "\n");
}

// A signal for the launcher's process group reaches the target once, and SIGKILL from timeout
// --foreground leaves nothing running. (timeout without --foreground sends its signal to the
// child and then to the group: a direct start gets it twice as well.)
TEST_F(Exec, SignalsReachTheTargetOnce) {
    ZARVO_SKIP_THROUGH_ANOTHER_PROGRAM();
    make(launcher, test::probeBinary(), true);
    const std::vector<std::string> waiting = {"PROBE_WAIT=1", "PROBE_TRAP=15", "PROBE_COUNT=1"};
    test::Options grouped = options(waiting);
    grouped.newGroup = true;
    test::Child child(launcher, {"l"}, grouped);
    ASSERT_TRUE(child.waitForRecord("ready")) << child.out();
    ASSERT_EQ(kill(-child.pid(), SIGTERM), 0);
    EXPECT_EQ(test::records(child.wait().out).back(), "count 1");

    test::Child killed("/usr/bin/timeout", {"timeout", "--foreground", "-s", "KILL", "3", launcher},
                       options({"PROBE_WAIT=1"}));
    ASSERT_TRUE(killed.waitForRecord("ready")) << killed.out();
    const pid_t target = test::probePid(killed.out());
    EXPECT_EQ(killed.wait().code(), 137);
    EXPECT_FALSE(test::alive(target));
}

// A target that dumps core does so as when started directly: the caller sees the same flag.
TEST_F(Exec, CoreFlagAsStartedDirectly) {
    ZARVO_SKIP_UNDER_QEMU("a core file of the emulated program is qemu-user's own");
    make(launcher, test::probeBinary(), true);
    const auto status = [&](const std::string& program) {
        const test::Run r = test::run(
            "/bin/sh", {"sh", "-c", "ulimit -c unlimited 2>/dev/null; exec \"$0\"", program},
            options({"PROBE_SIGNAL=11"}));
        return r.status;
    };
    const int direct = status(test::probeBinary()), launched = status(launcher);
    EXPECT_TRUE(WIFSIGNALED(launched));
    EXPECT_EQ(WTERMSIG(launched), SIGSEGV);
    EXPECT_EQ(WCOREDUMP(launched), WCOREDUMP(direct));
}

// A start that fails gives a shell's status in both modes, 127 for what is not found and 126
// for what cannot run, as `sh -c 'exec TARGET'` does; the call and the target are named. A file
// without #! is never run through sh, which a shell would do.
TEST_F(Exec, StartFailures) {
    ZARVO_SKIP_UNCHECKED_STARTS();
    ASSERT_EQ(mkdir((dir / "dir").c_str(), 0755), 0);
    test::writeFile(dir / "plain", "echo not a program", 0644);
    test::writeFile(dir / "noshebang", "exit 7\n", 0755);
    test::writeFile(dir / "script", "#!/nonexistent/interpreter\n", 0755);
    struct Case {
        std::string app;
        int status;
        bool likeShell;
    };
    const Case cases[] = {
        {dir / "missing", 127, true},    {dir / "missing/tool", 127, true},
        {dir / "plain/tool", 127, true}, {dir / "script", 127, true},
        {dir / "plain", 126, true},      {dir / "dir", 126, true},
        {dir / "noshebang", 126, false},
    };
    for (const Case& c : cases) {
        for (const bool exec : {false, true}) {
            SCOPED_TRACE(c.app + (exec ? " (exec)" : " (spawn)"));
            make(launcher, c.app, exec);
            const test::Run r = test::run(launcher, {"l"}, options());
            EXPECT_EQ(r.code(), c.status) << r.err;
            // A failed start is told by the call a start is known by; exec mode's own is execve.
            const std::string call = exec ? "Zarvo: execve: " : "Zarvo: posix_spawn: ";
            EXPECT_NE(r.err.find(call), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("Zarvo: target: " + c.app), std::string::npos) << r.err;
        }
        const test::Run shell =
            test::run("/bin/sh", {"sh", "-c", "exec \"$0\" 2>/dev/null", c.app}, options());
        if (c.likeShell) {
            EXPECT_EQ(shell.code(), c.status) << c.app;
        } else {
            EXPECT_EQ(shell.code(), 7) << c.app;
        }
    }
}

// xargs goes on past a launcher whose target is missing, as past a missing command; with 255
// it stopped the whole run.
TEST_F(Exec, XargsGoesOn) {
    ZARVO_SKIP_THROUGH_ANOTHER_PROGRAM();
    make(launcher, dir / "missing", false);
    test::Options o = options();
    o.in = "a\nb\n";
    const test::Run r = test::run("/usr/bin/xargs", {"xargs", "-n1", launcher}, o);
    EXPECT_EQ(r.code(), 123) << r.err;
    std::size_t reports = 0;
    for (std::size_t at = r.err.find("Zarvo: target:"); at != std::string::npos;
         at = r.err.find("Zarvo: target:", at + 1)) {
        ++reports;
    }
    EXPECT_EQ(reports, 2u) << r.err;
}

// The launcher lists every member and operation it knows; create writes exec only into one that
// lists it, and an operation only into one that performs it.
TEST_F(Exec, TemplatesSayWhatTheyKnow) {
    ZarvoImage image;
    ASSERT_EQ(image.load(test::launcherBinary()), "");
    for (const char* member : {"app", "args", "env", "ops", "exec"})
        EXPECT_TRUE(image.reads(member));
    for (int kind = ZarvoOp::Set; kind < ZarvoOp::Subreaper; ++kind) {
        EXPECT_TRUE(image.performs(ZarvoOp::name(static_cast<ZarvoOp::Kind>(kind))));
    }
#ifdef ZARVO_TEST_PORTABLE_SIGNALS
    EXPECT_FALSE(image.performs("subreaper"));  // as on macOS, which has none
#else
    EXPECT_TRUE(image.performs("subreaper"));
#endif

    // A launcher from before exec and the list of operations.
    std::string bytes = test::readFile(test::launcherBinary());
    const std::size_t marker = bytes.find(ZarvoImage::markerStart());
    ASSERT_NE(marker, std::string::npos);
    const std::string older = "zarvo-members: app args env ops";
    const std::size_t end = bytes.find('\0', marker);
    bytes.replace(marker, end - marker, older + std::string(end - marker - older.size(), '\0'));
    test::writeFile(dir / "old", bytes, 0755);
    const test::Run refused = test::zarvogen(
        {"create", "--template", dir / "old", "--exec", dir / "e", "/bin/true"}, dir.path(), "/");
    EXPECT_EQ(refused.code(), 1);
    EXPECT_EQ(refused.err, "zarvogen: template \"" + (dir / "old") +
                               "\" does not read exec (--exec): make the launcher from a newer "
                               "template\n");
    EXPECT_FALSE(test::exists(dir / "e"));
    const test::Run made = test::zarvogen(
        {"create", "--template", dir / "old", "--set", "A", "1", dir / "e", "/bin/true"},
        dir.path(), "/");
    EXPECT_EQ(made.code(), 0) << made.err;
}

}  // namespace
