// The built launcher run as a Windows process, with the probe as its target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "testutil_win.h"
#include "zarvowin_win.h"

namespace {

using test::Variables;

// A launcher in a directory of its own that starts the probe.
struct LauncherFixture : ::testing::Test {
    test::TempDir dir;
    const std::string probe = test::built("zarvo_probe_win.exe");
    const std::string launcher = dir / "launcher.exe";
    const std::string report = dir / "report.json";

    void make(ZarvoData data) { test::makeLauncher(launcher, data); }
    void make(const std::vector<std::string>& args = {}) {
        ZarvoData data;
        data.setApp(ZarvoPath(probe));
        data.setArgs(args);
        make(data);
    }
    test::Result run(const std::vector<std::string>& args = {}, Variables env = {}) {
        env.push_back({"PROBE_OUT", report});
        return test::run(launcher, args, env);
    }
};

// Quotes, runs of backslashes, blanks, the empty argument, what cmd.exe would
// read, and text beyond ASCII.
const std::vector<std::string> AwkwardArgs = {
    "plain",
    "a b",
    "a\tb",
    "\"",
    "a\"b",
    "\\",
    "a\\",
    "a\\\\",
    "a b\\",
    "a b\\\\",
    "\\\"",
    "\\\\\"x",
    "",
    "%PATH%",
    "^&|<>",
    "x\"\"y",
    "  ",
    "\\\\server\\share",
    "\xC3\xA9 \xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC",
};

// Every argument reaches the target as it was, both for a program that splits
// its command line with CommandLineToArgvW and for one that takes the C
// runtime's argv.
TEST_F(LauncherFixture, ArgumentsArriveUnchanged) {
    make(AwkwardArgs);
    const test::Result result = run(AwkwardArgs);
    ASSERT_EQ(result.code, 0u) << result.err;
    const nlohmann::json got = test::probeReport(report);
    std::vector<std::string> expected = AwkwardArgs;
    expected.insert(expected.end(), AwkwardArgs.begin(), AwkwardArgs.end());
    for (const char* parser : {"parsed", "crt"}) {
        SCOPED_TRACE(parser);
        ASSERT_TRUE(got[parser].is_array()) << got.dump();
        std::vector<std::string> args = got[parser];
        ASSERT_FALSE(args.empty());
        EXPECT_EQ(args[0], test::native(probe));
        args.erase(args.begin());
        EXPECT_EQ(args, expected) << got["line"];
    }
}

// The description's variables are set in order, a later one wins, text
// beyond ASCII survives, the caller's own variables are passed on, and
// ${ZARVO_DIR} is the launcher's folder.
TEST_F(LauncherFixture, Variables) {
    ZarvoData data;
    data.setApp(ZarvoPath(probe));
    data.setEnv({{"ZV_A", "1"}, {"ZV_B", "\xC3\xA9\xE6\x97\xA5 x"}, {"ZV_A", "2"}});
    data.addOp({ZarvoOp::Prefix, {"ZV_C", ";", "front"}});
    data.addOp({ZarvoOp::Unset, {"ZV_D"}});
    data.addOp({ZarvoOp::Set, {"ZV_E", "${ZARVO_DIR}/x"}});
    make(data);
    const test::Result result =
        run({}, {{"PROBE_SHOW", "ZV_A,ZV_B,ZV_C,ZV_D,ZV_E"}, {"ZV_C", "back"}, {"ZV_D", "gone"}});
    ASSERT_EQ(result.code, 0u) << result.err;
    const nlohmann::json env = test::probeReport(report)["env"];
    EXPECT_EQ(env["ZV_A"], "2");
    EXPECT_EQ(env["ZV_B"], "\xC3\xA9\xE6\x97\xA5 x");
    EXPECT_EQ(env["ZV_C"], "front;back");
    EXPECT_TRUE(env["ZV_D"].is_null()) << env.dump();
    // The launcher's folder as Windows writes it; what the value holds besides, as written.
    EXPECT_EQ(env["ZV_E"], test::native(dir.path()) + "/x");
}

// Windows takes ZV_Case and ZV_CASE for one variable, and so does the plan:
// what show --plan predicts is what the target gets.
TEST_F(LauncherFixture, NamesWithoutLetterCase) {
    ZarvoData data;
    data.setApp(ZarvoPath(probe));
    data.setEnv({{"ZV_Case", "a"}});
    data.addOp({ZarvoOp::Prefix, {"ZV_CASE", ";", "b"}});
    data.addOp({ZarvoOp::Default, {"zv_case", "unused"}});
    data.addOp({ZarvoOp::Suffix, {"ZV_OTHER", ";", "c"}});
    make(data);
    const Variables caller = {{"PROBE_SHOW", "ZV_CASE,ZV_OTHER"}, {"zv_other", "x"}};
    const test::Result result = run({}, caller);
    ASSERT_EQ(result.code, 0u) << result.err;
    const nlohmann::json env = test::probeReport(report)["env"];
    EXPECT_EQ(env["ZV_CASE"], "b;a");
    EXPECT_EQ(env["ZV_OTHER"], "x;c");

    const test::Result shown =
        test::run(test::built("zarvogen.exe"), {"show", "--plan", launcher}, caller);
    ASSERT_EQ(shown.code, 0u) << shown.err;
    EXPECT_EQ(nlohmann::json::parse(shown.out)["env"],
              nlohmann::json({{"ZV_Case", "b;a"}, {"ZV_OTHER", "x;c"}}));
}

// The words after the first.
nlohmann::json afterFirst(nlohmann::json words) {
    if (!words.empty()) words.erase(0);
    return words;
}

// The caller's text after argv[0] reaches the target as it was written: its raw command line
// ends with exactly that text, and the C runtime and CommandLineToArgvW split it as they split
// a direct start's.
TEST_F(LauncherFixture, CallerTextPassedOnAsWritten) {
    const std::string tails[] = {
        "a b",
        "\"a b\"",
        "\"a\"\"b\" c",
        "\"\"\"\" x",
        "\"\"\" x y",
        "\"a&b\"",
        "\"100%\"",
        "x\"y z\"",
        "\"C:\\Program Files\\\\\"",
        "a\\\\\\\"b",
        "\\\\server\\share",
        "\"\"",
        "  two  blanks ",
        "\t",
        "%PATH% ^& |",
        "\"unclosed",
        "a\\",
        "\"a b\\\\\" c",
        "'q' \"\"\"\"\"\"",
        "\xC3\xA9 \xE6\x97\xA5",
        "-x --y=\"z w\"",
    };
    make({"lead"});
    for (const std::string& tail : tails) {
        SCOPED_TRACE(tail);
        const test::Result launched =
            test::runLine(launcher, test::quoted(launcher) + " " + tail, {{"PROBE_OUT", report}});
        ASSERT_EQ(launched.code, 0u) << launched.err;
        const nlohmann::json got = test::probeReport(report);
        const std::string line = got["line"];
        ASSERT_GE(line.size(), tail.size());
        // The launcher drops the blanks after its argv[0], as the C runtime does.
        const std::string given = tail.substr(std::min(tail.find_first_not_of(" \t"), tail.size()));
        EXPECT_EQ(line.substr(line.size() - given.size()), given);

        const test::Result direct =
            test::runLine(probe, test::quoted(probe) + " lead " + tail, {{"PROBE_OUT", report}});
        ASSERT_EQ(direct.code, 0u) << direct.err;
        const nlohmann::json expected = test::probeReport(report);
        for (const char* split : {"crt", "parsed"}) {
            EXPECT_EQ(afterFirst(got[split]), afterFirst(expected[split])) << split;
        }
    }
}

// Programs that read their own path or a path argument get the system's separators: a copy
// of cmd.exe behind a relative target runs, and ${ZARVO_DIR} names a folder cmd.exe can list.
TEST(Launcher, BackslashedPaths) {
    test::TempDir dir;
    ASSERT_TRUE(CreateDirectoryW(ZarvoWin::widen(dir / "bin").c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(L"C:\\windows\\system32\\cmd.exe",
                          ZarvoWin::widen(dir / "bin/cmd-copy.exe").c_str(), FALSE));
    test::writeFile(dir / "bin/marker.txt", "x");
    ZarvoData data;
    data.setApp(ZarvoPath("cmd-copy.exe"));
    data.setArgs({"/c"});
    test::makeLauncher(dir / "bin/l.exe", data);
    const test::Result hi = test::run(dir / "bin/l.exe", {"echo", "hi"});
    EXPECT_EQ(hi.code, 0u) << hi.err;
    EXPECT_EQ(hi.out, "hi\r\n");

    data.addOp({ZarvoOp::Add, {"dir", "/b", "${ZARVO_DIR}"}});
    test::makeLauncher(dir / "bin/l.exe", data);
    const test::Result listed = test::run(dir / "bin/l.exe", {});
    EXPECT_EQ(listed.code, 0u) << listed.err;
    EXPECT_NE(listed.out.find("marker.txt"), std::string::npos) << listed.out;
}

// cmd.exe reads its raw command line: a quoted "&" behind a launcher stays quoted.
TEST(Launcher, CmdKeepsTheQuotes) {
    test::TempDir dir;
    ZarvoData data;
    data.setApp(ZarvoPath("C:\\windows\\system32\\cmd.exe"));
    data.setArgs({"/c", "echo"});
    test::makeLauncher(dir / "echo.exe", data);
    const test::Result r =
        test::runLine(dir / "echo.exe", test::quoted(dir / "echo.exe") + " \"a&b\"");
    EXPECT_EQ(r.code, 0u) << r.err;
    EXPECT_EQ(r.out, "\"a&b\"\r\n");
}

// An open quote at the end of the caller's text is closed before the appended arguments, which
// stay arguments of their own; the backslashes the text ends in reach the target as a direct
// start gives them.
TEST_F(LauncherFixture, OpenQuoteClosedBeforeAppended) {
    ZarvoData data;
    data.setApp(ZarvoPath(probe));
    data.addOp({ZarvoOp::Append, {"last"}});
    make(data);
    const std::pair<std::string, std::string> cases[] = {
        {"\"open x", "open x"},
        {"\"C:\\some dir\\", "C:\\some dir\\"},
        {"\"x\\\\", "x\\\\"},
        {"\"x\\\\\\", "x\\\\\\"},
    };
    for (const auto& [tail, word] : cases) {
        SCOPED_TRACE(tail);
        const test::Result r =
            test::runLine(launcher, test::quoted(launcher) + " " + tail, {{"PROBE_OUT", report}});
        ASSERT_EQ(r.code, 0u) << r.err;
        EXPECT_EQ(afterFirst(test::probeReport(report)["crt"]), nlohmann::json({word, "last"}));
        const test::Result direct =
            test::runLine(probe, test::quoted(probe) + " " + tail, {{"PROBE_OUT", report}});
        ASSERT_EQ(direct.code, 0u) << direct.err;
        EXPECT_EQ(afterFirst(test::probeReport(report)["crt"]), nlohmann::json({word}));
    }
}

// argv0-inherit gives the target the first word of the launcher's own command line, as its
// caller wrote it; argv0-resolve does the same on Windows.
TEST_F(LauncherFixture, FirstWordFromTheCaller) {
    for (const ZarvoOp::Kind kind : {ZarvoOp::Argv0Inherit, ZarvoOp::Argv0Resolve}) {
        ZarvoData data;
        data.setApp(ZarvoPath(probe));
        data.addOp({kind, {}});
        make(data);
        const test::Result result = run({"x"});
        ASSERT_EQ(result.code, 0u) << result.err;
        EXPECT_EQ(test::probeReport(report)["parsed"], nlohmann::json({launcher, "x"}));
    }
}

// The whole 32-bit exit code comes back, NTSTATUS codes and 0xFFFFFFFF too.
TEST_F(LauncherFixture, ExitCodes) {
    make();
    for (const DWORD code : {0u, 1u, 255u, 256u, 0xC0000005u, 0xC000013Au, 0xFFFFFFFFu}) {
        const test::Result result = run({}, {{"PROBE_EXIT", std::to_string(code)}});
        EXPECT_EQ(result.code, code) << result.err;
    }
}

// argv0 names the target's first word; chdir is where it runs.
TEST_F(LauncherFixture, FirstWordAndDirectory) {
    test::TempDir work("zarvo work \xC3\xA9");
    ZarvoData data;
    data.setApp(ZarvoPath(probe));
    data.addOp({ZarvoOp::Argv0, {"my tool"}});
    data.addOp({ZarvoOp::Chdir, {work.path()}});
    data.addOp({ZarvoOp::Append, {"last"}});
    make(data);
    const test::Result result = run({"x"});
    ASSERT_EQ(result.code, 0u) << result.err;
    const nlohmann::json got = test::probeReport(report);
    EXPECT_EQ(got["parsed"], nlohmann::json({"my tool", "x", "last"}));
    EXPECT_EQ(got["crt"], nlohmann::json({"my tool", "x", "last"}));
    EXPECT_EQ(ZarvoWin::slashed(got["cwd"]), work.path());
}

// argv0 reaches the target unchanged whatever it holds but a quote, as CommandLineToArgvW and
// Windows' C runtime read the first word: without escapes, so a backslash before a closing quote
// is a backslash, and nothing after it is swallowed. (Wine's msvcrt reads escapes there, against
// the documented rule, so its argv is compared only where no backslash comes before a quote.)
TEST_F(LauncherFixture, FirstWordAsTheTargetReadsIt) {
    for (const std::string argv0 : {"plain", "dir x\\", "a b", "back\\slash", "tab\there", "x\\"}) {
        SCOPED_TRACE(argv0);
        ZarvoData data;
        data.setApp(ZarvoPath(probe));
        data.addOp({ZarvoOp::Argv0, {argv0}});
        make(data);
        const test::Result result = run({"y", "z"});
        ASSERT_EQ(result.code, 0u) << result.err;
        const nlohmann::json got = test::probeReport(report);
        EXPECT_EQ(got["parsed"], nlohmann::json({argv0, "y", "z"}));
        const bool quoted = argv0.find_first_of(" \t") != std::string::npos;
        if (!quoted || argv0.back() != '\\') {
            EXPECT_EQ(got["crt"], nlohmann::json({argv0, "y", "z"}));
        }
    }
}

// A relative target is found beside the launcher, whatever its directory is called.
TEST(Launcher, RelativeTargetInAnAwkwardDirectory) {
    test::TempDir dir("zarvo dir \xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC");
    ASSERT_TRUE(CreateDirectoryW(ZarvoWin::widen(dir / "bin").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(ZarvoWin::widen(dir / "lib").c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(ZarvoWin::widen(test::built("zarvo_probe_win.exe")).c_str(),
                          ZarvoWin::widen(dir / "lib/probe.exe").c_str(), FALSE));
    ZarvoData data;
    data.setApp(ZarvoPath("../lib/probe.exe"));
    test::makeLauncher(dir / "bin/tool.exe", data);
    const test::Result result =
        test::run(dir / "bin/tool.exe", {"a"}, {{"PROBE_OUT", dir / "report.json"}});
    ASSERT_EQ(result.code, 0u) << result.err;
    const nlohmann::json got = test::probeReport(dir / "report.json");
    EXPECT_EQ(got["parsed"], nlohmann::json({test::native(dir / "bin/../lib/probe.exe"), "a"}));
}

// Nothing is added to the stored name: a target without .exe that is not there fails, 127
// as a shell gives for one not found, 126 for a file that is there but no program.
TEST_F(LauncherFixture, StartFailureIsReported) {
    test::writeFile(dir / "data.exe", "just data");
    const std::pair<std::string, DWORD> cases[] = {
        {dir / "missing", 127u}, {dir / "nodir/tool.exe", 127u}, {dir / "data.exe", 126u}};
    for (const auto& [target, status] : cases) {
        SCOPED_TRACE(target);
        ZarvoData data;
        data.setApp(ZarvoPath(target));
        make(data);
        const test::Result result = run();
        EXPECT_EQ(result.code, status);
        EXPECT_NE(result.err.find("Zarvo: CreateProcess: "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("Zarvo: target: " + test::native(target)), std::string::npos)
            << result.err;
        EXPECT_EQ(result.err.find("%1"), std::string::npos) << result.err;
    }
}

// cmd.exe would run what such arguments hold, so a batch file is refused
// before anything starts.
TEST_F(LauncherFixture, BatchFilesAreRefused) {
    const std::string marker = dir / "ran";
    for (const std::string name : {"x.bat", "x.CMD", "x.bat. "}) {
        SCOPED_TRACE(name);
        test::writeFile(dir / "x.bat", "@echo ran > \"" + marker + "\"\r\n");
        test::writeFile(dir / "x.cmd", "@echo ran > \"" + marker + "\"\r\n");
        ZarvoData data;
        data.setApp(ZarvoPath(dir / name));
        make(data);
        const test::Result result = run({"&", "echo ran > " + marker, "|", "%PATH%", "\""});
        EXPECT_EQ(result.code, 126u);
        EXPECT_NE(result.err.find("batch file"), std::string::npos) << result.err;
        EXPECT_FALSE(test::exists(marker));
    }
}

// Starts the launcher with a target that waits, ends the launcher, and
// expects the target to end with it.
void expectTargetEndsWithKilledLauncher(LauncherFixture& fixture) {
    const std::string pidFile = fixture.dir / "pid";
    test::Child child(fixture.launcher, {}, {{"PROBE_PIDFILE", pidFile}, {"PROBE_SLEEP", "20000"}});
    ASSERT_TRUE(test::waitForFile(pidFile));
    const HANDLE target =
        OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, std::stoul(test::readFile(pidFile)));
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(TerminateProcess(child.handle(), 1));
    const DWORD waited = WaitForSingleObject(target, 10000);
    if (waited != WAIT_OBJECT_0) TerminateProcess(target, 1);
    CloseHandle(target);
    EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the target outlived its launcher";
}

// The target is in a job that ends it when the launcher is ended.
TEST_F(LauncherFixture, TargetEndsWithAKilledLauncher) {
    make();
    expectTargetEndsWithKilledLauncher(*this);
}

// What the target starts and leaves running is not in the job: ending the
// launcher, which ends the job, leaves it running, as ending a target started
// directly would. (Under Wine a process ends only with the children it left,
// so a normal end of the launcher cannot be waited for here.)
TEST_F(LauncherFixture, WhatTheTargetLeavesRunningSurvives) {
    make();
    const std::string pidFile = dir / "child-pid";
    const std::string childReport = dir / "child.json";
    test::Child child(launcher, {},
                      {{"PROBE_OUT", report},
                       {"PROBE_START", "\"" + probe + "\""},
                       {"PROBE_CHILD_OUT", childReport},
                       {"PROBE_CHILD_PIDFILE", pidFile},
                       {"PROBE_CHILD_SLEEP", "20000"}});
    ASSERT_TRUE(test::waitForFile(pidFile));
    const HANDLE left =
        OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, std::stoul(test::readFile(pidFile)));
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(test::probeReport(report)["job"], true);
    EXPECT_EQ(test::probeReport(childReport)["job"], false);
    ASSERT_TRUE(TerminateProcess(child.handle(), 1));
    EXPECT_EQ(WaitForSingleObject(left, 1000), static_cast<DWORD>(WAIT_TIMEOUT));
    TerminateProcess(left, 0);
    CloseHandle(left);
}

// A launcher that is itself in a job, as under a build system or a service,
// still passes the exit code on and still takes its target down with it.
TEST_F(LauncherFixture, InsideAJob) {
    make();
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(AssignProcessToJobObject(job, GetCurrentProcess()));
    const test::Result result = run({"a"}, {{"PROBE_EXIT", "7"}});
    EXPECT_EQ(result.code, 7u) << result.err;
    EXPECT_EQ(test::probeReport(report)["parsed"][1], "a");

    expectTargetEndsWithKilledLauncher(*this);
    CloseHandle(job);
}

// Ctrl-Break is the target's as Ctrl-C is: its handler runs, its exit code comes back.
TEST_F(LauncherFixture, CtrlBreakIsTheTargets) {
    make();
    // A console event needs a console, which a test run without a terminal lacks.
    AllocConsole();
    const std::string ready = dir / "ready";
    test::Child child(launcher, {},
                      {{"PROBE_OUT", report}, {"PROBE_CTRLC", "43"}, {"PROBE_READY", ready}},
                      CREATE_NEW_PROCESS_GROUP);
    ASSERT_TRUE(test::waitForFile(ready));
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, GetProcessId(child.handle()))) {
        // Wine, for one, sends no console event to a process group.
        GTEST_SKIP() << "GenerateConsoleCtrlEvent cannot send Ctrl-Break here (error "
                     << GetLastError() << ")";
    }
    ASSERT_EQ(WaitForSingleObject(child.handle(), 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    GetExitCodeProcess(child.handle(), &code);
    EXPECT_EQ(test::readFile(report), "ctrl-break");
    EXPECT_EQ(code, 43u);
}

// The log goes to USERPROFILE when HOME is empty, in a folder named beyond
// ASCII, and the target does not inherit its handle.
TEST_F(LauncherFixture, LogInTheProfile) {
    make();
    test::TempDir profile("zarvo profile \xC3\xA9");
    const test::Result result =
        run({"a"}, {{"ZARVO_LOG", "1"}, {"HOME", ""}, {"USERPROFILE", profile.path()}});
    ASSERT_EQ(result.code, 0u) << result.err;
    const std::string log = test::readFile(profile / ".zarvo.log");
    EXPECT_NE(log.find("Command:"), std::string::npos) << log;
    EXPECT_NE(log.find("Exit: 0"), std::string::npos) << log;
    const nlohmann::json files = test::probeReport(report)["files"];
    ASSERT_TRUE(files.is_array());
    for (const std::string file : files) {
        EXPECT_EQ(file.find(".zarvo.log"), std::string::npos) << file;
    }
}

// The target writes to the caller's standard output and error, as given.
TEST_F(LauncherFixture, StandardHandlesArePassedOn) {
    make();
    const test::Result result = run({}, {{"PROBE_PRINT", "from the target"}});
    ASSERT_EQ(result.code, 0u) << result.err;
    EXPECT_EQ(result.out, "from the target");
    EXPECT_EQ(result.err, "from the target");
}

// zarvogen.exe makes a launcher for a target, re-targets it and shows it.
TEST(Producer, CreateAndShow) {
    test::TempDir dir;
    const std::string producer = test::built("zarvogen.exe");
    const std::string probe = test::built("zarvo_probe_win.exe");
    std::string output = dir / "made.exe";
    // The system's own separators name the same file.
    for (char& c : output) {
        if (c == '/') c = '\\';
    }
    const test::Result made = test::run(producer, {"create", output, probe, "-v", "a b", ""});
    ASSERT_EQ(made.code, 0u) << made.err;
    const test::Result again = test::run(producer, {"create", dir / "made.exe", probe});
    EXPECT_EQ(again.code, 1u);
    EXPECT_NE(again.err.find("exists"), std::string::npos) << again.err;

    const test::Result result = test::run(dir / "made.exe", {"c"}, {{"PROBE_OUT", dir / "r.json"}});
    ASSERT_EQ(result.code, 0u) << result.err;
    EXPECT_EQ(test::probeReport(dir / "r.json")["parsed"],
              nlohmann::json({test::native(probe), "-v", "a b", "", "c"}));

    // A launcher serves as the template of another.
    const test::Result retargeted =
        test::run(producer, {"create", "--template", output, dir / "second.exe", probe, "x"});
    ASSERT_EQ(retargeted.code, 0u) << retargeted.err;
    const test::Result second =
        test::run(dir / "second.exe", {"y"}, {{"PROBE_OUT", dir / "r2.json"}});
    ASSERT_EQ(second.code, 0u) << second.err;
    EXPECT_EQ(test::probeReport(dir / "r2.json")["parsed"],
              nlohmann::json({test::native(probe), "x", "y"}));

    const test::Result shown = test::run(producer, {"show", dir / "made.exe"});
    ASSERT_EQ(shown.code, 0u) << shown.err;
    EXPECT_NE(shown.out.find("(executable)"), std::string::npos) << shown.out;
    const test::Result forced =
        test::run(producer, {"create", "--force", dir / "made.exe", "other.exe"});
    EXPECT_EQ(forced.code, 0u) << forced.err;
    EXPECT_NE(forced.err.find("does not exist"), std::string::npos) << forced.err;
}

// wrap moves tool.exe aside to tool-wrapped.exe and puts its launcher in its place.
TEST(Producer, WrapsAnExe) {
    test::TempDir dir;
    const std::string producer = test::built("zarvogen.exe");
    const std::string original = test::readFile(test::built("zarvo_probe_win.exe"));
    const std::string tool = dir / "tool.exe";
    test::writeFile(tool, original);
    const test::Result wrapped = test::run(producer, {"wrap", "--set", "W", "v", tool});
    ASSERT_EQ(wrapped.code, 0u) << wrapped.err;
    EXPECT_EQ(test::readFile(dir / "tool-wrapped.exe"), original);
    EXPECT_NE(test::readFile(tool), original);

    const test::Result result =
        test::run(tool, {"a"}, {{"PROBE_OUT", dir / "r.json"}, {"PROBE_SHOW", "W"}});
    ASSERT_EQ(result.code, 0u) << result.err;
    const nlohmann::json report = test::probeReport(dir / "r.json");
    EXPECT_EQ(report["parsed"], nlohmann::json({tool, "a"}));  // argv[0] as the caller gave it
    EXPECT_EQ(report["env"]["W"], "v");

    const test::Result again = test::run(producer, {"wrap", tool});
    EXPECT_EQ(again.code, 1u);
    EXPECT_NE(again.err.find("is wrapped already"), std::string::npos) << again.err;
    const test::Result forced = test::run(producer, {"wrap", "--force", "--set", "W", "w", tool});
    EXPECT_EQ(forced.code, 0u) << forced.err;
    EXPECT_EQ(test::readFile(dir / "tool-wrapped.exe"), original);
}

// The names in `dir` that begin with `prefix`, hidden ones included.
std::vector<std::string> namesLike(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(ZarvoWin::widen(dir + "/" + prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        names.push_back(ZarvoWin::narrow(found.cFileName, wcslen(found.cFileName)));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// create --force over a launcher that runs: the new one takes the name, the running one runs
// on, and what was moved aside is gone after the next save in that directory.
TEST_F(LauncherFixture, ReplacedWhileRunning) {
    make();
    const std::string producer = test::built("zarvogen.exe");
    const std::string pidFile = dir / "pid";
    test::Child running(launcher, {}, {{"PROBE_PIDFILE", pidFile}, {"PROBE_SLEEP", "3000"}});
    ASSERT_TRUE(test::waitForFile(pidFile));
    const test::Result replaced =
        test::run(producer, {"create", "--force", launcher, probe, "new"});
    ASSERT_EQ(replaced.code, 0u) << replaced.err;
    EXPECT_EQ(WaitForSingleObject(running.handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    const test::Result started = run({"x"});
    ASSERT_EQ(started.code, 0u) << started.err;
    EXPECT_EQ(afterFirst(test::probeReport(report)["parsed"]), nlohmann::json({"new", "x"}));

    ASSERT_EQ(WaitForSingleObject(running.handle(), 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 1;
    GetExitCodeProcess(running.handle(), &code);
    EXPECT_EQ(code, 0u);
    // A user's files of names like the producer's own are none of its business.
    for (const char* name :
         {".zarvo-replaced-notes.txt", ".zarvo-replaced-", ".zarvo-replaced-1-2"})
        test::writeFile(dir / name, "mine");
    ASSERT_TRUE(SetFileAttributesW(ZarvoWin::widen(dir / ".zarvo-replaced-1-2").c_str(),
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    const test::Result again = test::run(producer, {"create", dir / "other.exe", probe});
    ASSERT_EQ(again.code, 0u) << again.err;
    std::vector<std::string> left = namesLike(dir.path(), ".zarvo");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".zarvo-replaced-", ".zarvo-replaced-1-2",
                                              ".zarvo-replaced-notes.txt"}));
    SetFileAttributesW(ZarvoWin::widen(dir / ".zarvo-replaced-1-2").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A target more than 300 characters deep starts; create warns of its length.
TEST(Launcher, TargetBeyondMaxPath) {
    test::TempDir dir;
    std::string deep = dir.path();
    while (deep.size() < 300) {
        deep += "/" + std::string(40, 'd');
        ASSERT_TRUE(CreateDirectoryW(ZarvoWin::widen(deep).c_str(), nullptr)) << GetLastError();
    }
    const std::string target = deep + "/probe.exe";
    ASSERT_TRUE(CopyFileW(ZarvoWin::widen(test::built("zarvo_probe_win.exe")).c_str(),
                          ZarvoWin::widen(target).c_str(), FALSE));
    const test::Result made =
        test::run(test::built("zarvogen.exe"), {"create", dir / "l.exe", target, "x"});
    ASSERT_EQ(made.code, 0u) << made.err;
    EXPECT_NE(made.err.find("longer than MAX_PATH"), std::string::npos) << made.err;
    const test::Result r = test::run(dir / "l.exe", {"y"}, {{"PROBE_OUT", dir / "r.json"}});
    ASSERT_EQ(r.code, 0u) << r.err;
    EXPECT_EQ(afterFirst(test::probeReport(dir / "r.json")["parsed"]), nlohmann::json({"x", "y"}));
}

// The subsystem field of a PE file's header, read here without the producer's code.
unsigned subsystemOf(const std::string& path) {
    const std::string bytes = test::readFile(path);
    if (bytes.size() < 64) return 0;
    std::uint32_t header = 0;
    std::memcpy(&header, bytes.data() + 60, 4);
    if (bytes.size() < header + 94u) return 0;
    std::uint16_t subsystem = 0;
    std::memcpy(&subsystem, bytes.data() + header + 92, 2);
    return subsystem;
}

// A windowed target gets a launcher with the GUI subsystem, which starts it, waits for it and
// keeps it in its job; a console target keeps a console launcher; --gui and --console choose.
TEST(Producer, LauncherOfTheTargetsSubsystem) {
    constexpr unsigned Gui = 2, Console = 3;
    test::TempDir dir;
    const std::string producer = test::built("zarvogen.exe");
    const std::string gui = test::built("zarvo_probe_gui_win.exe");
    const std::string console = test::built("zarvo_probe_win.exe");
    ASSERT_EQ(subsystemOf(gui), Gui);
    const struct {
        std::string target;
        std::vector<std::string> options;
        unsigned subsystem;
    } cases[] = {
        {gui, {}, Gui},
        {console, {}, Console},
        {gui, {"--console"}, Console},
        {console, {"--gui"}, Gui},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"create", "--force"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {dir / "l.exe", c.target});
        const test::Result made = test::run(producer, args);
        ASSERT_EQ(made.code, 0u) << made.err;
        EXPECT_EQ(subsystemOf(dir / "l.exe"), c.subsystem) << c.target;
    }

    // Errors of a GUI launcher go to the standard error it was given; a template of the other
    // kind is refused.
    const test::Result made =
        test::run(producer, {"create", "--force", "--gui", dir / "x.exe", dir / "missing.exe"});
    ASSERT_EQ(made.code, 0u) << made.err;
    const test::Result failed = test::run(dir / "x.exe", {});
    EXPECT_EQ(failed.code, 127u);
    EXPECT_NE(failed.err.find("Zarvo: CreateProcess: "), std::string::npos) << failed.err;
    const test::Result refused = test::run(
        producer, {"create", "--gui", "--template", test::built("zarvo.exe"), dir / "y.exe", gui});
    EXPECT_EQ(refused.code, 1u);
    EXPECT_NE(refused.err.find("is a console launcher, not a GUI one"), std::string::npos)
        << refused.err;
}

// A GUI launcher starts its windowed target, waits for it, and keeps it in its job.
TEST_F(LauncherFixture, GuiLauncherWaitsAndKeepsItsJob) {
    const std::string gui = test::built("zarvo_probe_gui_win.exe");
    const test::Result made =
        test::run(test::built("zarvogen.exe"), {"create", launcher, gui, "a"});
    ASSERT_EQ(made.code, 0u) << made.err;
    ASSERT_EQ(subsystemOf(launcher), 2u);
    const test::Result r = run({"b"}, {{"PROBE_EXIT", "7"}});
    EXPECT_EQ(r.code, 7u) << r.err;
    const nlohmann::json got = test::probeReport(report);
    EXPECT_EQ(afterFirst(got["parsed"]), nlohmann::json({"a", "b"}));
    EXPECT_TRUE(got["job"].get<bool>());
    expectTargetEndsWithKilledLauncher(*this);
}

}  // namespace
