// The launcher's log file where the system around it is unusual or hostile:
// closed standard descriptors, a FIFO, a launcher killed while its target
// runs, a launcher with elevated rights.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "testutil.h"

namespace {

const std::string Prefix = test::LogPrefix;
const std::string Separator = "----------------------------\n";

class LogFile : public ::testing::Test {
protected:
    void make(const std::string& app, const std::vector<std::string>& args = {}) {
        test::makeLauncher(launcher, app, args);
    }

    test::Options options(std::vector<std::string> extra) const {
        std::vector<std::string> env = test::cleanEnv(home.path());
        env.insert(env.end(), extra.begin(), extra.end());
        return {env, "", ""};
    }

    test::TempDir dir, home;
    const std::string launcher = dir / "launcher";
    const std::string path = home / ".zarvo.log";
};

// The target gets exactly the descriptors its caller gave the launcher: the log's is not
// inherited, and it never takes the place of one the caller left closed.
TEST_F(LogFile, TargetSeesTheCallersDescriptors) {
    make(test::probeBinary());
    for (const int closed : {-1, 0, 1, 2}) {
        SCOPED_TRACE("descriptor " + std::to_string(closed) + " closed");
        unlink(path.c_str());
        test::Options o = options({"ZARVO_LOG=1", "PROBE_FDS=1", "PROBE_OUT=" + (dir / "direct")});
        if (closed >= 0) o.close = {closed};
        test::run(test::probeBinary(), {"probe"}, o);
        o.env.back() = "PROBE_OUT=" + (dir / "launched");
        const test::Run r = test::run(launcher, {"l"}, o);
        EXPECT_EQ(r.code(), 0) << r.err;
        const std::string direct = test::records(test::readFile(dir / "direct")).at(0);
        EXPECT_EQ(test::records(test::readFile(dir / "launched")).at(0), direct);
        EXPECT_EQ((direct + " ").find(" " + std::to_string(closed) + " "), std::string::npos);
        EXPECT_EQ(r.out, closed == 1 ? "" : "noise");
        EXPECT_EQ(r.err, closed == 2 ? "" : "noise");
        const std::string log = test::readFile(path);
        EXPECT_EQ(log.find("noise"), std::string::npos) << log;
        EXPECT_NE(log.find(Prefix + "Exit: 0\n"), std::string::npos) << log;
    }
}

// A FIFO nobody reads cannot hang the launch: it is a log file that does not open.
TEST_F(LogFile, FifoWithoutReader) {
    ZARVO_SKIP_UNCHECKED_STARTS();
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const std::string failure =
        "Zarvo: Failed to open log \"" + path + "\" No such device or address\n";
    make(test::probeBinary());
    const test::Run logged = test::run(launcher, {"l"}, options({"ZARVO_LOG=1"}));
    EXPECT_EQ(logged.code(), 0);
    EXPECT_EQ(logged.err, failure);

    make(dir / "missing");
    const test::Run failed = test::run(launcher, {"l"}, options({}));
    EXPECT_EQ(failed.code(), 127);
    EXPECT_EQ(failed.err, Prefix + "Zarvo: posix_spawn: No such file or directory\n" + failure +
                              Prefix + "Zarvo: target: " + (dir / "missing") + "\n");
}

// Only a regular file of the launcher's own user, with one name, takes the log: a link
// (planted in a home that root runs with, as sudo -E does), a device, a FIFO with a reader that
// never reads, another user's file or a second name of a file elsewhere is never opened for
// writing nor waited for, with ZARVO_LOG and on the error path alike.
TEST_F(LogFile, OnlyTheUsersOwnRegularFile) {
    ZARVO_SKIP_UNCHECKED_STARTS();
    const std::string victim = dir / "victim";
    const std::string refused =
        "Zarvo: Failed to open log \"" + path + "\" not a regular file that this user owns\n";
    int reader = -1;  // holds the FIFO open and never reads
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a link to a file", [&] { ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0); }},
        {"a link to nothing", [&] { ASSERT_EQ(symlink((dir / "new").c_str(), path.c_str()), 0); }},
        {"a link to a device", [&] { ASSERT_EQ(symlink("/dev/null", path.c_str()), 0); }},
        {"a second name", [&] { ASSERT_EQ(link(victim.c_str(), path.c_str()), 0); }},
        {"another user's file",
         [&] {
             test::writeFile(path, "", 0666);
             ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
         }},
        {"a FIFO with a reader that never reads",
         [&] {
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
             reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             ASSERT_GE(reader, 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "another user's file" && geteuid() != 0) continue;
        unlink(path.c_str());
        test::writeFile(victim, "kept\n", 0644);
        c.plant();
        make(test::probeBinary());
        const test::Run logged = test::run(launcher, {"l"}, options({"ZARVO_LOG=1"}));
        EXPECT_EQ(logged.code(), 0);
        EXPECT_EQ(logged.err, refused);
        make(dir / "missing");
        const test::Run failed = test::run(launcher, {"l", "secret"}, options({}));
        EXPECT_EQ(failed.code(), 127);
        EXPECT_EQ(failed.err, Prefix + "Zarvo: posix_spawn: No such file or directory\n" + refused +
                                  Prefix + "Zarvo: target: " + (dir / "missing") + "\n");
        EXPECT_EQ(test::readFile(victim), "kept\n");
        EXPECT_FALSE(test::exists(dir / "new"));
        if (reader >= 0) {
            char byte;
            EXPECT_LE(read(reader, &byte, 1), 0) << "the launcher wrote to the FIFO";
            close(reader);
        }
    }
}

// Root running with another user's HOME writes its log to no file of that user's: a link the
// user planted leads nowhere, and the user's own file is not root's log.
TEST_F(LogFile, RootWithAnotherUsersHome) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to play both users";
    ASSERT_EQ(chown(home.path().c_str(), 65534, 65534), 0);
    const std::string victim = dir / "victim";
    test::writeFile(victim, "root's own\n", 0644);
    // As the user would plant it.
    test::Options user = options({});
    user.prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const test::Run planted = test::run("/bin/ln", {"ln", "-s", victim, path}, user);
    ASSERT_EQ(planted.code(), 0) << planted.err;
    make(dir / "missing");
    const test::Run r = test::run(launcher, {"l", "root's secret"}, options({"ZARVO_LOG=1"}));
    EXPECT_EQ(r.code(), 127);
    EXPECT_NE(r.err.find("not a regular file that this user owns"), std::string::npos) << r.err;
    EXPECT_EQ(test::readFile(victim), "root's own\n");
}

// The record is in the file while the target runs, and stays when the launcher is killed.
TEST_F(LogFile, WrittenBeforeTheTargetStarts) {
    make(test::probeBinary());
    test::Child child(launcher, {"l"}, options({"ZARVO_LOG=1", "PROBE_WAIT=1"}));
    ASSERT_TRUE(child.waitForRecord("ready")) << child.out();
    const pid_t target = test::probePid(child.out());
    const std::string during = test::readFile(path);
    EXPECT_EQ(during.rfind(Separator + Prefix + "Load raw Data: ", 0), 0u) << during;
    const std::string command =
        Prefix + "Command:" + test::probeBinary() + " " + test::probeBinary();
    EXPECT_NE(during.find(command + "\n"), std::string::npos) << during;

    ASSERT_EQ(kill(child.pid(), SIGKILL), 0);
    EXPECT_EQ(child.wait().signal(), SIGKILL);
    EXPECT_EQ(test::readFile(path), during);
    if (target > 0) kill(target, SIGKILL);
}

// With elevated rights the caller's HOME and ZARVO_LOG are not trusted: no log file is written
// or created, also through a link the caller planted; errors still reach standard error.
TEST_F(LogFile, NoFileWithElevatedRights) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a setuid-root launcher as another user";
    // The unprivileged caller must reach the launcher and the home.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(home.path().c_str(), 0755), 0);
    const std::string victim = dir / "victim";
    test::writeFile(victim, "root's own\n", 0644);
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    test::Options o = options({"ZARVO_LOG=1"});
    o.prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const auto runSetuid = [&](const std::string& app, const std::vector<std::string>& argv) {
        make(app);
        EXPECT_EQ(chmod(launcher.c_str(), 04755), 0);
        return test::run(launcher, argv, o);
    };

    const test::Run r = runSetuid("/usr/bin/id", {"l", "-u"});
    if (r.out == "65534\n") GTEST_SKIP() << "the setuid bit has no effect here (a nosuid mount?)";
    EXPECT_EQ(r.out, "0\n");

    // A caller's line feed would forge a record in the file.
    const test::Run failed = runSetuid(dir / "missing", {"l", "x\ninjected"});
    EXPECT_EQ(failed.code(), 127);
    EXPECT_EQ(failed.err, Prefix + "Zarvo: posix_spawn: No such file or directory\n" + Prefix +
                              "Zarvo: target: " + (dir / "missing") + "\n");
    EXPECT_EQ(test::readFile(victim), "root's own\n");

    ASSERT_EQ(unlink(path.c_str()), 0);
    runSetuid(dir / "missing", {"l"});
    EXPECT_FALSE(test::exists(path));
}

// With elevated rights nothing is found from the launcher's own location, which a hard link can
// put anywhere: a relative target, a relative directory and ${ZARVO_DIR} start nothing, 126.
TEST_F(LogFile, NothingRelativeWithElevatedRights) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a setuid-root launcher as another user";
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    test::writeFile(dir / "id", test::readFile("/usr/bin/id"), 0755);
    test::Options o = options({});
    o.prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const auto runSetuid = [&](const ZarvoData& data) {
        test::makeLauncher(launcher, data);
        EXPECT_EQ(chmod(launcher.c_str(), 04755), 0);
        return test::run(launcher, {"l", "-u"}, o);
    };
    // show, run by the same caller, predicts the same.
    const auto shownPlan = [&] {
        const test::Run shown =
            test::run(test::producerBinary(), {"zarvogen", "show", "--plan", launcher}, o);
        EXPECT_EQ(shown.code(), 0) << shown.err;
        return nlohmann::json::parse(shown.out);
    };
    ZarvoData absolute;
    absolute.setApp(ZarvoPath("/usr/bin/id"));
    const test::Run r = runSetuid(absolute);
    if (r.out == "65534\n") GTEST_SKIP() << "the setuid bit has no effect here (a nosuid mount?)";
    EXPECT_EQ(r.out, "0\n");
    EXPECT_EQ(shownPlan()["target"], "/usr/bin/id");

    ZarvoData relative;
    relative.setApp(ZarvoPath("id"));
    ZarvoData directory = absolute;
    directory.addOp({ZarvoOp::Chdir, {"."}});
    ZarvoData expanded = absolute;
    expanded.addOp({ZarvoOp::Set, {"V", "${ZARVO_DIR}"}});
    for (const ZarvoData& data : {relative, directory, expanded}) {
        SCOPED_TRACE(data.toJson());
        const test::Run refused = runSetuid(data);
        EXPECT_EQ(refused.code(), 126);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err,
                  Prefix +
                      "Zarvo: with elevated rights a launcher finds nothing from its own "
                      "location: a relative target or working directory, or ${ZARVO_DIR}, is "
                      "refused\n" +
                      Prefix + "Zarvo: target: " + data.app().string() + "\n");
        const std::string line =
            "Zarvo: with elevated rights a launcher finds nothing from its own location: a "
            "relative target or working directory, or ${ZARVO_DIR}, is refused";
        // Both lines the launcher writes.
        EXPECT_EQ(shownPlan(),
                  (nlohmann::json{{"refused", line},
                                  {"status", 126},
                                  {"lines", {line, "Zarvo: target: " + data.app().string()}}}));
    }
}

// An argument that holds a record of its own is logged escaped: one separator
// and one exit line a launch, whatever the caller passes.
TEST_F(LogFile, NoForgedRecords) {
    make(test::probeBinary());
    const std::string forged = "x\n" + Separator + Prefix + "Exit: 0\n\x1b[2K";
    for (int launch = 0; launch < 2; ++launch) {
        const test::Run r = test::run(launcher, {"l", forged}, options({"ZARVO_LOG=1"}));
        EXPECT_EQ(r.code(), 0) << r.err;
    }
    const std::string log = test::readFile(path);
    std::size_t separators = 0, exits = 0;
    for (std::size_t at = 0; (at = log.find(Separator, at)) != std::string::npos; ++at)
        ++separators;
    for (std::size_t at = 0; (at = log.find(Prefix + "Exit: 0\n", at)) != std::string::npos; ++at)
        ++exits;
    EXPECT_EQ(separators, 2u) << log;
    EXPECT_EQ(exits, 2u) << log;
    EXPECT_NE(log.find("x\\x0a----------------------------\\x0a" + Prefix + "Exit: 0\\x0a\\x1b[2K"),
              std::string::npos)
        << log;
}

// A launcher run without a home writes its errors to standard error and no file anywhere.
TEST_F(LogFile, NoHomeNoFile) {
    ZARVO_SKIP_UNCHECKED_STARTS();
    make(dir / "missing");
    const bool rootLog = test::exists("/.zarvo.log");
    const test::Run r = test::run(launcher, {"l"}, {{"PATH=/usr/bin:/bin"}, dir.path(), ""});
    EXPECT_EQ(r.code(), 127);
    EXPECT_EQ(r.err, Prefix + "Zarvo: posix_spawn: No such file or directory\n" + Prefix +
                         "Zarvo: target: " + (dir / "missing") + "\n");
    EXPECT_EQ(test::exists("/.zarvo.log"), rootLog);
    EXPECT_FALSE(test::exists(path));
}

}  // namespace
