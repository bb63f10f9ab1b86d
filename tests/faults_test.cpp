// The launcher and the producer when the system around them misbehaves.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "testutil.h"
#include "zarvoimage.h"

namespace {

const std::string Prefix = test::LogPrefix;

class Faults : public ::testing::Test {
protected:
    void make(const std::string& app, const std::vector<std::string>& args = {}) {
        test::makeLauncher(launcher, app, args);
    }

    test::Options env(const std::string& home, std::vector<std::string> extra = {}) const {
        std::vector<std::string> all = test::cleanEnv(home);
        all.insert(all.end(), extra.begin(), extra.end());
        return {all, "", ""};
    }

    test::TempDir dir;
    const std::string root = dir.path();
    const std::string launcher = root + "/launcher";
};

// A home that holds no directory: the complaint once, errors still shown, the launch goes on.
TEST_F(Faults, HomeThatIsAFile) {
    ZARVO_SKIP_UNCHECKED_STARTS();
    test::writeFile(root + "/home", "a file");
    const std::string failure =
        "Zarvo: Failed to open log \"" + root + "/home/.zarvo.log\" Not a directory\n";

    make(test::probeBinary());
    const test::Run quiet = test::run(launcher, {"l"}, env(root + "/home", {"ZARVO_LOG=1"}));
    EXPECT_EQ(quiet.code(), 0);
    EXPECT_EQ(quiet.err, failure);
    EXPECT_EQ(test::records(quiet.out).size(), 1u);

    make(root + "/missing");
    const test::Run failed = test::run(launcher, {"l"}, env(root + "/home"));
    EXPECT_EQ(failed.code(), 127);
    EXPECT_EQ(failed.err, Prefix + "Zarvo: posix_spawn: No such file or directory\n" + failure +
                              Prefix + "Zarvo: target: " + root + "/missing\n");
    EXPECT_EQ(test::readFile(root + "/home"), "a file");
}

// A home the user may not write to, where permissions apply (not to root).
TEST_F(Faults, UnwritableHome) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes to any directory";
    ASSERT_EQ(mkdir((root + "/home").c_str(), 0555), 0);
    make(root + "/missing");
    const test::Run r = test::run(launcher, {"l"}, env(root + "/home"));
    EXPECT_EQ(r.code(), 127);
    EXPECT_EQ(r.err, Prefix + "Zarvo: posix_spawn: No such file or directory\n" + Prefix +
                         "Zarvo: target: " + root + "/missing\n" + "Zarvo: Failed to open log \"" +
                         root + "/home/.zarvo.log\" Permission denied\n");
}

// Without /proc the launcher cannot find itself: status 1, unless its target is absolute.
TEST_F(Faults, NoProc) {
    ZARVO_SKIP_THROUGH_ANOTHER_PROGRAM();
#ifdef ZARVO_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime itself reads /proc at start";
#endif
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
    if (std::system("unshare --mount true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no private mount namespace here (unshare --mount failed)";
    }
    test::writeFile(root + "/probe", test::readFile(test::probeBinary()), 0755);
    const std::vector<std::string> hidden{
        "unshare", "--mount", "/bin/sh", "-c", "mount -t tmpfs none /proc && exec \"$0\"",
        launcher};
    const auto unshare = [&] {
        return test::run("/usr/bin/unshare", hidden,
                         env(root, {"PATH=/usr/bin:/bin:/usr/sbin:/sbin"}));
    };

    make("probe");
    const test::Run relative = unshare();
    EXPECT_EQ(relative.code(), 1);
    EXPECT_EQ(relative.err, Prefix + "Failed to locate zarvogen\n");
    EXPECT_EQ(relative.out, "");

    make(root + "/probe");
    const test::Run absolute = unshare();
    EXPECT_EQ(absolute.code(), 0) << absolute.err;
    EXPECT_EQ(test::records(absolute.out), std::vector<std::string>{"arg " + root + "/probe"});
}

// Started from a memory file, the launcher has no directory: a relative target cannot be found
// (rather than being looked for under /), an absolute one runs.
TEST_F(Faults, StartedFromAMemoryFile) {
    const struct Case {
        std::string app;
        int code;
        std::string err;
    } cases[] = {
        {"../probe", 1, Prefix + "Failed to locate zarvogen\n"},
        {test::probeBinary(), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app);
        make(c.app);
        const int fd = memfd_create("launcher", 0);
        ASSERT_GE(fd, 0);
        const std::string bytes = test::readFile(launcher);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        const test::Run r = test::run("/proc/self/fd/" + std::to_string(fd), {"l"}, env(root));
        close(fd);
        EXPECT_EQ(r.code(), c.code);
        EXPECT_EQ(r.err, c.err);
    }
}

// A target that is no program: the system's reason and 126, as a shell gives for a file it
// cannot run; a file without #! is never handed to sh.
TEST_F(Faults, TargetIsNoProgram) {
    ZARVO_SKIP_UNCHECKED_STARTS();
    ASSERT_EQ(mkdir((root + "/dir").c_str(), 0755), 0);
    test::writeFile(root + "/data", "just data", 0644);
    test::writeFile(root + "/garbage",
                    "\x7f"
                    "ELF but not really",
                    0755);
    const std::pair<std::string, std::string> cases[] = {
        {"dir", "Permission denied"},
        {"data", "Permission denied"},
        {"garbage", "Exec format error"},
    };
    for (const auto& [app, reason] : cases) {
        make(app);
        const test::Run r = test::run(launcher, {"l"}, env(root));
        EXPECT_EQ(r.code(), 126) << app;
        EXPECT_EQ(r.err, Prefix + "Zarvo: posix_spawn: " + reason + "\n" + Prefix +
                             "Zarvo: target: " + root + "/" + app + "\n")
            << app;
    }
}

// Arguments that fit for the launcher but not with its own added: E2BIG, reported, no crash.
TEST_F(Faults, ArgumentsBeyondTheLimit) {
    ZARVO_SKIP_UNCHECKED_STARTS();
    // A 512 KiB stack leaves the smallest argument space Linux allows, 128 KiB.
    make(test::probeBinary(), {std::string(1900, 'd')});
    test::Options o = env(root);
    o.stackLimit = 512 * 1024;
    std::vector<std::string> argv{"l"};
    std::size_t used = 2 + 8;
    for (const std::string& e : o.env) used += e.size() + 1 + 8;
    const std::string arg(1000, 'a');
    while (used + arg.size() + 1 + 8 < 128 * 1024) {
        argv.push_back(arg);
        used += arg.size() + 1 + 8;
    }
    const test::Run r = test::run(launcher, argv, o);
    EXPECT_TRUE(r.exited());
    EXPECT_EQ(r.code(), 126);
    EXPECT_EQ(r.err, Prefix + "Zarvo: posix_spawn: Argument list too long\n" + Prefix +
                         "Zarvo: target: " + test::probeBinary() + "\n");
}

// A long command line passes through whole and in order.
TEST_F(Faults, HundredThousandArguments) {
    make(test::probeBinary(), {"lead"});
    std::vector<std::string> argv{"l"};
    for (int i = 0; i < 100000; ++i) argv.push_back(std::to_string(i));
    const test::Run r = test::run(launcher, argv, env(root));
    ASSERT_EQ(r.code(), 0) << r.err;
    const std::vector<std::string> records = test::records(r.out);
    ASSERT_EQ(records.size(), 100002u);
    EXPECT_EQ(records[1], "arg lead");
    for (int i = 0; i < 100000; ++i) ASSERT_EQ(records[i + 2], "arg " + std::to_string(i));
}

// Assignments the system refuses are skipped; the target still starts with the rest.
TEST_F(Faults, AssignmentsTheSystemRefuses) {
    ZarvoImage image;
    ASSERT_EQ(image.load(test::launcherBinary()), "");
    ASSERT_EQ(image.setText("{\"app\":\"" + test::probeBinary() +
                            R"(","args":[],"env":[["","x"],["A=B","y"],["OK","1"]]})"),
              "");
    ASSERT_EQ(image.save(launcher, true), "");
    const test::Run r = test::run(launcher, {"l"}, env(root, {"PROBE_SHOW=A,OK"}));
    EXPECT_EQ(r.code(), 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> records = test::records(r.out);
    EXPECT_EQ(std::vector<std::string>(records.end() - 2, records.end()),
              (std::vector<std::string>{"env A unset", "env OK=1"}));
}

// The producer in a directory it cannot create files in: an error, nothing left behind.
TEST_F(Faults, ProducerInReadOnlyPlace) {
    const test::Run r = test::run(
        test::producerBinary(), {"zarvogen", "create", "/proc/zarvo-test", "/bin/true"}, env(root));
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.err.rfind("zarvogen: cannot write in '/proc': ", 0), 0u) << r.err;
    EXPECT_FALSE(test::exists("/proc/zarvo-test"));
}

}  // namespace
