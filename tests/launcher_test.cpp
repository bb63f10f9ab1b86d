// End to end: real launcher copies, made for the probe target, run as processes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "testutil.h"
#include "zarvoimage.h"
#include "zarvolaunch.h"

namespace {

const std::string Prefix = test::LogPrefix;
const std::string Separator = "----------------------------\n";

class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mkdir((root + "/bin").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/tools").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((root + "/home").c_str(), 0755), 0);
        probe = root + "/tools/probe";
        test::writeFile(probe, test::readFile(test::probeBinary()), 0755);
        launcher = root + "/bin/launcher";
        home = root + "/home";
    }

    // A launcher at bin/launcher that starts `app` with `args` and `env`.
    void make(const std::string& app, const std::vector<std::string>& args = {},
              const ZarvoData::EnvList& env = {}) {
        ZarvoData data;
        data.setApp(ZarvoPath(app));
        data.setArgs(args);
        data.setEnv(env);
        test::makeLauncher(launcher, data);
    }

    test::Run start(const std::vector<std::string>& args,
                    const std::vector<std::string>& extraEnv = {}, const std::string& cwd = "",
                    const std::string& path = "") {
        std::vector<std::string> argv{"launcher-argv0"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = test::cleanEnv(home);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        return test::run(path.empty() ? launcher : path, argv, {env, cwd, ""});
    }

    std::string logFile() const { return test::readFile(home + "/.zarvo.log"); }

    test::TempDir tmp;
    const std::string root = tmp.path();
    std::string probe, launcher, home;
};

std::vector<std::string> argRecords(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (const std::string& a : args) out.push_back("arg " + a);
    return out;
}

// Description arguments come first, then the caller's, each exactly as given.
TEST_F(Launcher, PassesArgumentsByteForByte) {
    make(probe, {"lead", "", "two words"});
    const std::vector<std::string> args{"",         "a b", "q\"uote", "back\\slash", "  ",
                                        "'single'", "*",   "$HOME",   "\xC3\xA9\t\n"};
    const test::Run r = start(args);
    ASSERT_EQ(r.code(), 0) << r.err;
    std::vector<std::string> expected{probe, "lead", "", "two words"};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(test::records(r.out), argRecords(expected));
    EXPECT_EQ(r.err, "");
}

// With no arguments of its own the target gets argv[0] and the description's arguments only.
TEST_F(Launcher, NoCallerArguments) {
    make(probe, {"-x"});
    const test::Run r = start({});
    EXPECT_EQ(test::records(r.out), argRecords({probe, "-x"}));
}

// A relative target is found beside the launcher's file, whatever the current directory or link.
TEST_F(Launcher, ResolvesRelativeTargetAgainstItsOwnFile) {
    make("../tools/probe");
    ASSERT_EQ(symlink(launcher.c_str(), (root + "/link").c_str()), 0);
    const std::string expected = root + "/bin/../tools/probe";
    for (const std::string& path : {launcher, root + "/link"}) {
        for (const std::string& cwd : {std::string("/"), root + "/tools"}) {
            SCOPED_TRACE(path + " from " + cwd);
            const test::Run r = start({"x"}, {}, cwd, path);
            ASSERT_EQ(r.code(), 0) << r.err;
            EXPECT_EQ(test::records(r.out), argRecords({expected, "x"}));
        }
    }
}

// The target's exit status is the launcher's; a killed target's launcher dies of the same signal.
TEST_F(Launcher, ExitStatus) {
    make(probe);
    struct Case {
        std::string setting;
        int code, signal;
    };
    const Case cases[] = {
        {"PROBE_EXIT=0", 0, 0},   {"PROBE_EXIT=3", 3, 0},      {"PROBE_EXIT=300", 44, 0},
        {"PROBE_SIGNAL=9", 9, 9}, {"PROBE_SIGNAL=15", 15, 15},
    };
    for (const auto& [setting, code, signal] : cases) {
        const test::Run r = start({}, {setting, "ZARVO_LOG=1"});
        EXPECT_EQ(r.signal(), signal) << setting;
        if (signal == 0) {
            EXPECT_EQ(r.code(), code) << setting;
        }
        const std::string log = logFile();
        const std::string last = Prefix + "Exit: " + std::to_string(code) + "\n";
        EXPECT_EQ(log.substr(log.size() - last.size()), last) << setting;
    }
}

// A target that cannot be started is reported on standard error and in the log with the path
// that was tried; the status is a shell's: 127 for one not found, 126 for one that cannot run.
TEST_F(Launcher, TargetThatCannotStart) {
    ZARVO_SKIP_UNCHECKED_STARTS();
    ASSERT_EQ(mkdir((root + "/bin/dir").c_str(), 0755), 0);
    test::writeFile(root + "/bin/plain", "not a program", 0644);
    test::writeFile(root + "/bin/script", "#!/nonexistent/interpreter -x\necho\n", 0755);
    const std::string bin = root + "/bin/";
    struct Case {
        std::string app, reason, tried;
        int status;
    };
    const Case cases[] = {
        {root + "/missing", "No such file or directory", root + "/missing", 127},
        {"../libexec/tool", "No such file or directory", bin + "../libexec/tool", 127},
        {"missing/tool", "No such file or directory", bin + "missing/tool", 127},
        {"plain/tool", "Not a directory", bin + "plain/tool", 127},
        {"script", "No such file or directory",
         bin + "script (its #! line names /nonexistent/interpreter, which was not found)", 127},
        {"", "Permission denied", bin, 126},
        {"plain", "Permission denied", bin + "plain", 126},
        {"dir", "Permission denied", bin + "dir", 126},
    };
    for (const auto& [app, reason, tried, status] : cases) {
        SCOPED_TRACE("app '" + app + "'");
        make(app);
        unlink((home + "/.zarvo.log").c_str());
        const test::Run r = start({}, {"ZARVO_LOG=1"});
        EXPECT_EQ(r.code(), status);
        const std::string error = Prefix + "Zarvo: posix_spawn: " + reason + "\n" + Prefix +
                                  "Zarvo: target: " + tried + "\n";
        EXPECT_EQ(r.err, error);
        const std::string log = logFile();
        EXPECT_NE(log.find(error + Prefix + "Exit: -1\n"), std::string::npos) << log;
    }
}

// Assignments run in order, so the later one wins over the earlier and over the caller's value.
TEST_F(Launcher, SetsVariablesInOrder) {
    make(probe, {}, {{"V", "first"}, {"W", "w=1"}, {"V", "second"}, {"E", ""}});
    const test::Run r = start({}, {"V=caller", "PROBE_SHOW=V,W,E,U"});
    ASSERT_EQ(r.code(), 0) << r.err;
    const std::vector<std::string> records = test::records(r.out);
    const std::vector<std::string> env(records.begin() + 1, records.end());
    EXPECT_EQ(env,
              (std::vector<std::string>{"env V=second", "env W=w=1", "env E=", "env U unset"}));
}

// With ZARVO_LOG set every stage is one line in the file, in order.
TEST_F(Launcher, LogsEveryStage) {
    make(probe, {"lead"}, {{"K", "v"}});
    const test::Run r = start({"a b"}, {"ZARVO_LOG=1"});
    ASSERT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string text = "{\"app\":\"" + probe + R"(","args":["lead"],"env":[["K","v"]]})";
    EXPECT_EQ(logFile(), Separator + Prefix + "Load raw Data: " + text + "\n" + Prefix +
                             "setenv: K=v\n" + Prefix + "Command:" + probe + " " + probe +
                             " lead a b\n" + Prefix + "Exit: 0\n");
}

// Without ZARVO_LOG a successful launch writes nothing at all, and no file.
TEST_F(Launcher, QuietWhenAllIsWell) {
    make(probe, {}, {{"ZARVO_LOG", "1"}});
    const test::Run r = start({}, {"PROBE_SHOW=ZARVO_LOG"});
    ASSERT_EQ(r.code(), 0);
    EXPECT_EQ(test::records(r.out).back(), "env ZARVO_LOG=1");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(test::exists(home + "/.zarvo.log"));
}

// Without HOME the log goes to USERPROFILE; a description's HOME reaches the target only.
TEST_F(Launcher, LogLocation) {
    ZARVO_SKIP_UNCHECKED_STARTS();
    make(root + "/missing");
    const test::Run r =
        test::run(launcher, {"l"}, {{"PATH=/usr/bin", "USERPROFILE=" + home}, "", ""});
    EXPECT_EQ(r.code(), 127);
    EXPECT_NE(logFile().find("posix_spawn"), std::string::npos);

    unlink((home + "/.zarvo.log").c_str());
    make(root + "/missing", {}, {{"HOME", root + "/tools"}});
    start({});
    EXPECT_NE(logFile().find("posix_spawn"), std::string::npos);
    EXPECT_FALSE(test::exists(root + "/tools/.zarvo.log"));
}

// A description that does not decode is reported once and starts nothing.
TEST_F(Launcher, BrokenDescription) {
    const std::pair<std::string, std::string> cases[] = {
        {"{\"app\":\"" + probe + R"(","args":{},"env":[["V","x"]]})",
         "[json.exception.type_error.302] type must be array, but is object"},
        {R"({"app":"x",)", "[json.exception.parse_error.101] parse error at line 1, column 12: "},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        ZarvoImage image;
        ASSERT_EQ(image.load(test::launcherBinary()), "");
        ASSERT_EQ(image.setText(text), "");
        ASSERT_EQ(image.save(launcher, true), "");
        unlink((home + "/.zarvo.log").c_str());
        const test::Run r = start({}, {"ZARVO_LOG=1", "PROBE_SHOW=V"});
        EXPECT_TRUE(r.exited());
        EXPECT_EQ(r.code(), 255);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind(Prefix + message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
        EXPECT_EQ(logFile(), Separator + Prefix + "Load raw Data: " + text + "\n" + r.err);
    }
}

// An area overwritten without its zero byte never decodes, whatever it holds.
TEST_F(Launcher, AreaWithoutZeroByte) {
    std::string bytes = test::readFile(test::launcherBinary());
    const std::size_t at = ZarvoImage::findAreas(bytes).at(0);
    const std::string text = "{\"app\":\"" + probe + "\",\"args\":[],\"env\":[]}";
    bytes.replace(at, 2048, text + std::string(2048 - text.size(), ' '));
    test::writeFile(launcher, bytes, 0755);
    const test::Run r = start({});
    EXPECT_EQ(r.code(), 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Prefix +
                         "[json.exception.parse_error.101] parse error at byte 2048: description "
                         "text has no terminating zero byte\n");
}

}  // namespace

namespace {

// The library's own entry, given strings: arguments after the description's, status back.
TEST(ZarvoLibRun, GivenStrings) {
    ZarvoData data;
    data.setApp(ZarvoPath("/bin/sh"));
    data.setArgs({"-c", "[ \"$1\" = 'a b' ] && exit \"$2\"", "sh"});
    EXPECT_EQ(ZarvoLib::run(data, {"a b", "7"}), 7);
    EXPECT_EQ(ZarvoLib::run(data, {"other", "7"}), 1);
}

}  // namespace
