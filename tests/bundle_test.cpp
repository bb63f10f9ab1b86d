// Relocatable bundles: a description's operations, end to end with the real
// launcher and producer.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testutil.h"
#include "zarvoimage.h"

namespace {

const std::string Prefix = test::LogPrefix;

// gtest builds a new fixture for each test, so launchers named "l" in different tests do not meet.
// Within one test the same name is often written again.
class Bundle : public ::testing::Test {
protected:
    test::Run zarvogen(const std::vector<std::string>& args) {
        return test::zarvogen(args, tmp.path(), "/");
    }

    test::Run start(const std::string& launcher, const std::vector<std::string>& env,
                    const std::vector<std::string>& args = {}) {
        // The launcher is called as "l" whatever its path, so a first word such as "tool" or the
        // target's path in the results must come from the launcher and not from the caller.
        std::vector<std::string> argv{"l"};
        argv.insert(argv.end(), args.begin(), args.end());
        // The environment is built from HOME and what the test passes, so a variable that a test
        // does not name is unset for the launcher.
        std::vector<std::string> all{"HOME=" + tmp.path()};
        all.insert(all.end(), env.begin(), env.end());
        return test::run(launcher, argv, {all, "/", ""});
    }

    // A launcher at `path` for the probe with the single operation `op`.
    void make(const std::string& path, const ZarvoOp& op) {
        ZarvoData data;
        data.setApp(ZarvoPath(test::probeBinary()));
        data.addOp(op);
        test::makeLauncher(path, data);
    }

    test::TempDir tmp;
};

// Every value made from ${ZARVO_DIR} follows the bundle when its directory is moved.
TEST_F(Bundle, FollowsAMove) {
    const std::string first = tmp / "bundle", moved = tmp / "moved";
    // mkdir makes one level at a time, so the order matters: the bundle itself comes first and
    // "/libexec" before "/libexec/bin".
    for (const std::string dir : {"", "/bin", "/libexec", "/libexec/bin", "/lib"}) {
        ASSERT_EQ(mkdir((first + dir).c_str(), 0755), 0);
    }
    // The probe is copied into the bundle so that the target moves along with the launcher.
    test::writeFile(first + "/libexec/probe", test::readFile(test::probeBinary()), 0755);
    // The options come first, then the launcher's path, its target and a fixed argument. The
    // target is relative to the launcher's directory: from bundle/bin, "../libexec/probe" is
    // bundle/libexec/probe. "--end" is the value of --append-arg and not an option.
    const test::Run made =
        zarvogen({"create", "--set", "TOOL_HOME", "${ZARVO_DIR}/../share", "--prefix", "PATH", ":",
                  "${ZARVO_DIR}/../libexec/bin", "--chdir", "${ZARVO_DIR}/..", "--argv0", "tool",
                  "--add-arg", "${ZARVO_DIR}/../lib/tool.py", "--append-arg", "--end",
                  first + "/bin/tool", "../libexec/probe", "-x"});
    ASSERT_EQ(made.code(), 0) << made.err;
    // The first pass runs the bundle where it was made and renames it at its end; the second runs
    // the same files under the new name. The expected values are built from root, so a path fixed
    // at creation would fail the second pass.
    for (const std::string& root : {first, moved}) {
        SCOPED_TRACE(root);
        const test::Run r =
            start(root + "/bin/tool",
                  {"PATH=/usr/bin:/bin", "PROBE_SHOW=TOOL_HOME,PATH", "PROBE_CWD=1"}, {"a b"});
        ASSERT_EQ(r.code(), 0) << r.err;
        const std::string bin = root + "/bin";
        // The order of words is argv0, fixed argument, added argument, the caller's "a b" as one
        // word, then the appended one. ${ZARVO_DIR} is replaced as text, so "/../" stays in the
        // values, while the working directory is reported as the resolved root.
        EXPECT_EQ(test::records(r.out),
                  (std::vector<std::string>{
                      "arg tool", "arg -x", "arg " + bin + "/../lib/tool.py", "arg a b",
                      "arg --end", "env TOOL_HOME=" + bin + "/../share",
                      "env PATH=" + bin + "/../libexec/bin:/usr/bin:/bin", "cwd " + root}));
        if (root == first) {
            ASSERT_EQ(rename(first.c_str(), moved.c_str()), 0);
        }
    }
}

// Each operation on a variable the caller has unset, empty or set; $$ and plain text.
TEST_F(Bundle, VariableOperations) {
    struct Case {
        ZarvoOp op;
        std::string caller;  // "" for unset, else NAME=VALUE
        std::string seen;
    };
    const std::string dir = tmp.path();
    // An empty variable is treated like an unset one: a prefix "a" on "V=" gives "a" and not "a:",
    // and a default replaces the empty value. In the Set case "$$" becomes a single "$" and the
    // result is not expanded again, so "$${ZARVO_DIR}" ends as the literal "${ZARVO_DIR}". A "$"
    // before a space stays as it is.
    const Case cases[] = {
        {{ZarvoOp::Prefix, {"V", ":", "a"}}, "", "env V=a"},
        {{ZarvoOp::Prefix, {"V", ":", "a"}}, "V=", "env V=a"},
        {{ZarvoOp::Prefix, {"V", ":", "a"}}, "V=x", "env V=a:x"},
        {{ZarvoOp::Suffix, {"V", ";", "a"}}, "", "env V=a"},
        {{ZarvoOp::Suffix, {"V", ";", "a"}}, "V=", "env V=a"},
        {{ZarvoOp::Suffix, {"V", ";", "a"}}, "V=x", "env V=x;a"},
        {{ZarvoOp::Default, {"V", "d"}}, "", "env V=d"},
        {{ZarvoOp::Default, {"V", "d"}}, "V=", "env V=d"},
        {{ZarvoOp::Default, {"V", "d"}}, "V=x", "env V=x"},
        {{ZarvoOp::Unset, {"V"}}, "V=x", "env V unset"},
        {{ZarvoOp::Set, {"V", "$$HOME ${ZARVO_DIR}/x $${ZARVO_DIR}"}},
         "V=x",
         "env V=$HOME " + dir + "/x ${ZARVO_DIR}"},
        {{ZarvoOp::Set, {"V", "plain $ text"}}, "", "env V=plain $ text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ZarvoOp::name(c.op.kind)) + " with " + c.caller);
        make(tmp / "l", c.op);
        std::vector<std::string> env{"PROBE_SHOW=V"};
        // An empty caller adds nothing, which leaves V unset; "V=" is added and makes it set but
        // empty.
        if (!c.caller.empty()) env.push_back(c.caller);
        const test::Run r = start(tmp / "l", env);
        ASSERT_EQ(r.code(), 0) << r.err;
        // The probe reports arguments before variables, and V is the only variable asked for, so
        // its record is the last.
        EXPECT_EQ(test::records(r.out).back(), c.seen);
    }
}

// A malformed entry: the description does not decode, nothing starts, status 255.
TEST_F(Bundle, MalformedEntries) {
    // Entries and their elements are counted from 0. The text below puts a valid "set" first, so
    // the bad entry is number 1; in ["chdir",7] the name is element 0 and the 7 is element 1.
    const std::pair<std::string, std::string> cases[] = {
        {R"(["frob","V"])", "ops entry 1: unknown operation \"frob\""},
        {R"(["set","V"])", "ops entry 1: \"set\" takes NAME VALUE"},
        {R"(["add"])", "ops entry 1: \"add\" takes ARG..."},
        {R"(["chdir",7])", "ops entry 1: element 1 is number, not a string"},
        {R"("set")", "ops entry 1: must be an array that begins with the operation's name"},
    };
    for (const auto& [entry, message] : cases) {
        SCOPED_TRACE(entry);
        ZarvoImage image;
        ASSERT_EQ(image.load(test::launcherBinary()), "");
        // setText() accepts these entries without an error, so the malformed description gets into
        // the launcher and the refusal is seen when it runs.
        ASSERT_EQ(image.setText("{\"app\":\"" + test::probeBinary() +
                                R"(","args":[],"env":[["E","x"]],"ops":[["set","W","1"],)" + entry +
                                "]}"),
                  "");
        ASSERT_EQ(image.save(tmp / "l", true), "");
        const test::Run r = start(tmp / "l", {"PROBE_SHOW=E"});
        EXPECT_EQ(r.code(), 255);
        // PROBE_SHOW would make a started probe print E, so empty output shows that the target did
        // not run.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, Prefix + "[json.exception.other_error.501] " + message + "\n");
    }
}

// With ZARVO_LOG every operation's result is a line of the log, in order.
TEST_F(Bundle, LogsEachOperation) {
    ZarvoData data;
    data.setApp(ZarvoPath(test::probeBinary()));
    // HOME is set by start(), so its Default changes nothing and has no line in the expected log.
    // Unset U has one although the caller never set U. Add shows only as the "x" at the end of the
    // command line.
    for (const ZarvoOp& op : std::vector<ZarvoOp>{{ZarvoOp::Set, {"A", "${ZARVO_DIR}"}},
                                                  {ZarvoOp::Default, {"HOME", "kept"}},
                                                  {ZarvoOp::Unset, {"U"}},
                                                  {ZarvoOp::Prefix, {"P", ":", "p"}},
                                                  {ZarvoOp::Chdir, {"/"}},
                                                  {ZarvoOp::Argv0, {"tool"}},
                                                  {ZarvoOp::Add, {"x"}}}) {
        data.addOp(op);
    }
    test::makeLauncher(tmp / "l", data);
    ASSERT_EQ(start(tmp / "l", {"ZARVO_LOG=1", "P=old"}).code(), 0);
    const std::string log = test::readFile(tmp / ".zarvo.log");
    // P is "old" in the caller, so the prefix "p" with ":" gives "p:old".
    const std::string expected = Prefix + "setenv: A=" + tmp.path() + "\n" + Prefix +
                                 "unsetenv: U\n" + Prefix + "setenv: P=p:old\n" + Prefix +
                                 "chdir: /\n" + Prefix + "argv0: tool\n" + Prefix +
                                 "Command:" + test::probeBinary() + " tool x\n";
    // The expected lines are searched for as one string, so they must follow each other directly;
    // an extra line between them, such as one for HOME, would fail the test. Text before and after
    // them is allowed.
    EXPECT_NE(log.find(expected), std::string::npos) << log;
}

// --inherit-argv0 passes on the name the launcher was called by, so xzcat through a link to a
// launcher for xz decompresses; --resolve-argv0 finds a bare name in the caller's PATH first.
TEST_F(Bundle, FirstWordFromTheCaller) {
    ASSERT_EQ(mkdir((tmp / "bin").c_str(), 0755), 0);
    ZarvoData xz;
    xz.setApp(ZarvoPath("/usr/bin/xz"));
    xz.addOp({ZarvoOp::Argv0Inherit, {}});
    test::makeLauncher(tmp / "bin/xz", xz);
    // The link is relative and leads to the launcher beside it, so both names start the same file
    // and differ only in the first word.
    ASSERT_EQ(symlink("xz", (tmp / "bin/xzcat").c_str()), 0);
    // The input is packed by the system's xz directly, so a launcher fault can show only in the
    // unpacking step.
    test::Options packing{test::cleanEnv(tmp.path()), "/", "hello\n"};
    const test::Run packed = test::run("/usr/bin/xz", {"xz", "-c"}, packing);
    ASSERT_EQ(packed.code(), 0) << packed.err;
    test::writeFile(tmp / "h.xz", packed.out);
    // xz chooses its mode by the name it is called by. If the launcher passed on a first word
    // ending in "xz", the file would not be decompressed to standard output.
    const test::Run unpacked = test::run(tmp / "bin/xzcat", {"xzcat", tmp / "h.xz"},
                                         {test::cleanEnv(tmp.path()), "/", ""});
    EXPECT_EQ(unpacked.code(), 0) << unpacked.err;
    EXPECT_EQ(unpacked.out, "hello\n");

    // The search has to get past a directory that does not exist and an empty entry before it
    // reaches the one that holds "l".
    const std::string path = "PATH=/nonexistent::" + tmp.path() + "/bin:/usr/bin";
    struct Case {
        ZarvoOp::Kind kind;
        std::string called, seen;
    };
    // Resolving changes only a bare name that is found. "./bin/l" has a slash and "notfound" is in
    // none of the directories, so both are passed on as they were called.
    const Case cases[] = {
        {ZarvoOp::Argv0Inherit, "l", "l"},
        {ZarvoOp::Argv0Resolve, "l", tmp / "bin/l"},
        {ZarvoOp::Argv0Resolve, "./bin/l", "./bin/l"},
        {ZarvoOp::Argv0Resolve, "notfound", "notfound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.called);
        make(tmp / "bin/l", {c.kind, {}});
        // The same launcher file is started in each case; only the first word it is given differs.
        const test::Run r =
            test::run(tmp / "bin/l", {c.called}, {{"HOME=" + tmp.path(), path}, "/", ""});
        ASSERT_EQ(r.code(), 0) << r.err;
        EXPECT_EQ(test::records(r.out).at(0), "arg " + c.seen);
    }
}

// A working directory that cannot be entered is named; the target is not started.
TEST_F(Bundle, DirectoryThatCannotBeEntered) {
    // The directory is stored as a relative path, and the message below names it joined to the
    // launcher's directory.
    make(tmp / "l", {ZarvoOp::Chdir, {"missing"}});
    const test::Run r = start(tmp / "l", {});
    EXPECT_EQ(r.code(), 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Prefix + "Zarvo: cannot enter the working directory " + (tmp / "missing") +
                         ": No such file or directory\n");
}

// Operations are written only into a template that reads them, and within the size limit.
TEST_F(Bundle, ProducerChecks) {
    std::string bytes = test::readFile(test::launcherBinary());
    const std::size_t marker = bytes.find(ZarvoImage::markerStart());
    // This must stop the test: with npos the index marker + 1 would wrap round to 0 and change the
    // file's first byte instead.
    ASSERT_NE(marker, std::string::npos);
    // One changed byte is enough to hide the marker, and the rest of the template stays usable, as
    // the plain launcher made from it below shows.
    bytes[marker + 1] = 'Z';  // an older launcher, without the marker
    test::writeFile(tmp / "old", bytes, 0755);
    const test::Run refused =
        zarvogen({"create", "--template", tmp / "old", "--set", "A", "1", tmp / "l", "/bin/true"});
    EXPECT_EQ(refused.code(), 1);
    EXPECT_EQ(refused.err, "zarvogen: template \"" + (tmp / "old") +
                               "\" does not read operations (--set and the like): make the "
                               "launcher from a newer template\n");
    // A refused create leaves no file under the launcher's name.
    EXPECT_FALSE(test::exists(tmp / "l"));
    // Without operations the same template is accepted. This also creates "l", so the later calls
    // that write it pass --force.
    EXPECT_EQ(zarvogen({"create", "--template", tmp / "old", tmp / "l", "/bin/true"}).code(), 0);

    const test::Run big = zarvogen(
        {"create", "--force", "--set", "A", std::string(2000, 'a'), tmp / "l", "/bin/true"});
    EXPECT_EQ(big.code(), 1);
    // rfind() with position 0 matches only at the start of the text, so the test fixes how the
    // message begins and leaves the rest open.
    EXPECT_EQ(big.err.rfind("zarvogen: description is ", 0), 0u) << big.err;

    // Values are taken verbatim, also when they look like options.
    ASSERT_EQ(zarvogen({"create", "--force", "--add-arg", "-v", "--append-arg", "--force",
                        tmp / "l", test::probeBinary()})
                  .code(),
              0);
    EXPECT_EQ(
        test::records(start(tmp / "l", {}, {"x"}).out),
        (std::vector<std::string>{"arg " + test::probeBinary(), "arg -v", "arg x", "arg --force"}));
    // These are errors in the command line itself and end with status 2, while the template and
    // size refusals above end with 1. The name "a.b" passes the name check, so its message is
    // about the empty separator. "\xc3" begins a two-byte UTF-8 sequence that never ends, and such
    // bytes appear escaped in the message.
    const std::pair<std::vector<std::string>, std::string> usage[] = {
        {{"--prefix", "PATH", ":"}, "zarvogen: create: --prefix needs 3 values\n"},
        {{"--unset", "", "l", "/bin/true"}, "zarvogen: --unset: the name is empty\n"},
        {{"--set", "A=B", "1", "l", "/bin/true"}, "zarvogen: --set \"A=B\": a name has no '='\n"},
        // Every option that names a variable is checked alike, with or without values, and
        // its message names the option as written.
        {{"--prefix-each", "", " ", "", "l", "/bin/true"},
         "zarvogen: --prefix-each: the name is empty\n"},
        {{"--suffix-each", "a.b", "", "", "l", "/bin/true"},
         "zarvogen: --suffix-each \"a.b\" \"\": SEP is empty\n"},
        {{"--prefix-each", "A\x01", ":", "x", "l", "/bin/true"},
         "zarvogen: --prefix-each \"A\\x01\": a name holds a control character or one that hides "
         "text\n"},
        {{"--suffix-each", "A=B", ":", "", "l", "/bin/true"},
         "zarvogen: --suffix-each \"A=B\": a name has no '='\n"},
        {{"--set-default", "N\xff", "v", "l", "/bin/true"},
         "zarvogen: --set-default value \"N\\xff\" is not valid UTF-8\n"},
        {{"--add-flags", "a \xc3", "l", "/bin/true"},
         "zarvogen: --add-flags value \"a \\xc3\" is not valid UTF-8\n"},
        {{"--set=A", "1", "l", "/bin/true"},
         "zarvogen: create: --set takes 2 values, not NAME=VALUE\n"},
        {{"--argv0", "x", "--inherit-argv0", "l", "/bin/true"},
         "zarvogen: --argv0, --inherit-argv0 and --resolve-argv0 exclude each other\n"},
    };
    for (const auto& [args, error] : usage) {
        std::vector<std::string> argv{"create"};
        argv.insert(argv.end(), args.begin(), args.end());
        const test::Run r = zarvogen(argv);
        EXPECT_EQ(r.code(), 2) << error;
        // The whole error output is compared, so a second message or a usage text after the first
        // would fail.
        EXPECT_EQ(r.err, error);
    }
}

// show tells each operation as stored and as the launcher computes it.
TEST_F(Bundle, Show) {
    ASSERT_EQ(zarvogen({"create", "--set", "H", "${ZARVO_DIR}/h", "--unset", "U", "--chdir", "..",
                        "--argv0", "tool", "--append-arg", "end", tmp / "l", "/bin/true"})
                  .code(),
              0);
    const std::string dir = tmp.path();
    // The lines up to "append:" give the description as stored, with ${ZARVO_DIR} unexpanded. From
    // "command:" on they give what the launcher would compute: the first word is "tool" and not
    // the target, "$@" marks where the caller's arguments go, before "end", and ".." is joined to
    // the launcher's directory without being shortened.
    EXPECT_EQ(zarvogen({"show", tmp / "l"}).out,
              "target:   \"/bin/true\"\n"
              "resolved: \"/bin/true\" (executable)\n"
              "set:      \"H\" \"${ZARVO_DIR}/h\"\n"
              "unset:    \"U\"\n"
              "chdir:    \"..\"\n"
              "argv0:    \"tool\"\n"
              "append:   \"end\"\n"
              "command:  tool \"$@\" end\n"
              "workdir:  \"" +
                  dir +
                  "/..\"\n"
                  "variable: \"H\"=\"" +
                  dir +
                  "/h\"\n"
                  "variable: \"U\" unset\n");
}

}  // namespace
