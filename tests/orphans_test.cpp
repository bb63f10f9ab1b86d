// Orphans the target leaves: a launcher that is process 1 of its pid
// namespace, or a subreaper, adopts them and reaps them while the target runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include "testutil.h"

namespace {

// Leaves five orphans behind, counts those its parent (the launcher) has
// adopted once they are all there, then ends them and, once they have ended,
// counts the zombies among its parent's children. Each wait is bounded, and
// none is timed: the orphans live until the script ends them, so that a
// loaded machine cannot have them gone before they are counted.
const std::string Orphaning =
    "pids=$(mktemp)\n"
    "for i in 1 2 3 4 5; do (sleep 60 & echo $! >> \"$pids\"); done\n"
    "count() { n=0; for f in /proc/[0-9]*/status; do\n"
    "  grep -q \"^PPid:[[:space:]]*$PPID\\$\" \"$f\" 2>/dev/null &&\n"
    "  grep -q \"^Name:[[:space:]]*sleep\" \"$f\" 2>/dev/null && grep -q \"$1\" \"$f\" 2>/dev/null "
    "&&\n"
    "  n=$((n+1)); done; echo \"$n\"; }\n"
    "await() { i=0; while [ \"$(count \"$1\")\" \"$2\" \"$3\" ] && [ $i -lt 100 ]; do\n"
    "  sleep 0.05; i=$((i+1)); done; }\n"
    "await '^State' -lt 5; echo adopted $(count '^State')\n"
    "kill $(cat \"$pids\"); rm -f \"$pids\"\n"
    "await '^State:[[:space:]]*[^Z]' -gt 0; await '^State:[[:space:]]*Z' -gt 0\n"
    "echo zombies $(count '^State:[[:space:]]*Z')\n"
    "exit 3\n";

class Orphans : public ::testing::Test {
protected:
    void make(bool subreaper) {
        ZarvoData data;
        data.setApp(ZarvoPath("/bin/sh"));
        data.setArgs({"-c", Orphaning});
        if (subreaper) data.addOp({ZarvoOp::Subreaper, {}});
        test::makeLauncher(launcher, data);
    }

    test::TempDir dir;
    const std::string launcher = dir / "l";
};

// A subreaper adopts the five and leaves no zombie; it ends as its target did.
TEST_F(Orphans, SubreaperReapsThem) {
    ZARVO_SKIP_UNDER_QEMU("qemu-user does not make the emulated launcher a subreaper");
    make(true);
    const test::Run r = test::run(launcher, {"l"}, {test::cleanEnv(dir.path()), "", ""});
    EXPECT_EQ(r.code(), 3) << r.err;
#ifdef ZARVO_TEST_PORTABLE_SIGNALS
    // The portable build, as on macOS, has no subreaper: the orphans go to init.
    EXPECT_EQ(r.out, "adopted 0\nzombies 0\n");
#else
    EXPECT_EQ(r.out, "adopted 5\nzombies 0\n");
#endif
}

// As process 1 of a pid namespace the launcher is handed every orphan: it reaps them all.
TEST_F(Orphans, ProcessOneReapsThem) {
    ZARVO_SKIP_THROUGH_ANOTHER_PROGRAM();
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a pid namespace";
    make(false);
    const test::Run r =
        test::run("/usr/bin/unshare", {"unshare", "--pid", "--fork", "--mount-proc", launcher},
                  {test::cleanEnv(dir.path()), "", ""});
    if (r.code() == 1 && r.out.empty()) GTEST_SKIP() << "no pid namespace here: " << r.err;
    EXPECT_EQ(r.code(), 3) << r.err;
    EXPECT_EQ(r.out, "adopted 5\nzombies 0\n");
}

// The producer refuses a subreaper with exec, which the target would inherit and never use.
TEST_F(Orphans, NotWithExec) {
    const test::Run r = test::zarvogen({"create", "--exec", "--subreaper", dir / "x", "/bin/true"},
                                       dir.path(), "/");
    EXPECT_EQ(r.code(), 2);
    EXPECT_EQ(r.err, "zarvogen: --subreaper cannot go with --exec\n");
}

}  // namespace
