// End to end through the real zarvogen binary.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "testutil.h"
#include "zarvoimage.h"
#include "zarvoimagefile.h"

namespace {

class Producer : public ::testing::Test {
protected:
    void SetUp() override {
        probe = root + "/probe";
        test::writeFile(probe, test::readFile(test::probeBinary()), 0755);
    }

    test::Run zarvogen(const std::vector<std::string>& args) {
        return test::zarvogen(args, root, root);
    }

    test::Run launch(const std::string& launcher, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}) {
        std::vector<std::string> argv{"l"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> fullEnv = test::cleanEnv(root);
        fullEnv.insert(fullEnv.end(), env.begin(), env.end());
        return test::run(launcher, argv, {fullEnv, "/", ""});
    }

    std::vector<std::string> entries(const std::string& dir = "") const {
        std::vector<std::string> names;
        DIR* d = opendir((dir.empty() ? root : dir).c_str());
        while (dirent* e = d ? readdir(d) : nullptr) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        if (d) closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir tmp;
    const std::string root = tmp.path();
    std::string probe;
};

// A created launcher starts its target with leading arguments and assignments in order.
TEST_F(Producer, CreateThenRun) {
    const test::Run made = zarvogen({"create", "--env", "A=1", "--env", "B=x=y", "--env", "A=2",
                                     "out", probe, "-v", "--env", "--", ""});
    ASSERT_EQ(made.code(), 0) << made.err;
    // Passed on as a word, but most likely meant as an option.
    EXPECT_EQ(made.err,
              "zarvogen: warning: the leading argument \"--env\" is one of zarvogen's options, "
              "which go before OUTPUT; it is passed to the target as a word (--add-arg passes such "
              "a word on purpose)\n");
    const test::Run r = launch(root + "/out", {"tail"}, {"PROBE_SHOW=A,B"});
    ASSERT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(test::records(r.out),
              (std::vector<std::string>{"arg " + probe, "arg -v", "arg --env", "arg --", "arg ",
                                        "arg tail", "env A=2", "env B=x=y"}));
}

// A relative target is stored as given and found beside the launcher when it runs.
TEST_F(Producer, RelativeTarget) {
    ASSERT_EQ(mkdir((root + "/bin").c_str(), 0755), 0);
    ASSERT_EQ(zarvogen({"create", "bin/tool", "../probe"}).code(), 0);
    const test::Run r = launch(root + "/bin/tool", {});
    EXPECT_EQ(test::records(r.out), std::vector<std::string>{"arg " + root + "/bin/../probe"});
    EXPECT_EQ(zarvogen({"show", "--json", "bin/tool"}).out,
              R"({"app":"../probe","args":[],"env":[]})"
              "\n");
}

// show tells the stored and resolved target, arguments, assignments and the command line.
TEST_F(Producer, Show) {
    ASSERT_EQ(zarvogen({"create", "--env", "LANG=C", "--env", "T=a\tb", "l", "gone/tool", "-v",
                        "a b", "q\"", ""})
                  .code(),
              0);
    const test::Run shown = zarvogen({"show", "l"});
    EXPECT_EQ(shown.code(), 0) << shown.err;
    const std::string resolved = root + "/gone/tool";
    EXPECT_EQ(shown.out,
              "target:   \"gone/tool\"\n"
              "resolved: \"" +
                  resolved +
                  "\" (does not exist)\n"
                  "argument: \"-v\"\n"
                  "argument: \"a b\"\n"
                  "argument: \"q\\\"\"\n"
                  "argument: \"\"\n"
                  "env:      \"LANG\"=\"C\"\n"
                  "env:      \"T\"=\"a\\x09b\"\n"
                  "command:  " +
                  resolved +
                  " -v 'a b' 'q\"' ''\n"
                  "variable: \"LANG\"=\"C\"\n"
                  "variable: \"T\"=\"a\\x09b\"\n");
    const test::Run json = zarvogen({"show", "--json", "l"});
    EXPECT_EQ(
        json.out,
        R"({"app":"gone/tool","args":["-v","a b","q\"",""],"env":[["LANG","C"],["T","a\tb"]]})"
        "\n");

    ASSERT_EQ(zarvogen({"create", "x", probe}).code(), 0);
    EXPECT_NE(zarvogen({"show", "x"}).out.find("\"" + probe + "\" (executable)"),
              std::string::npos);
}

// A missing or unusable target is only a warning: it may be installed later.
TEST_F(Producer, WarnsAboutTarget) {
    test::writeFile(root + "/data", "", 0644);
    const std::pair<std::string, std::string> cases[] = {
        {"/nonexistent/tool", "zarvogen: warning: target \"/nonexistent/tool\" does not exist\n"},
        {"later",
         "zarvogen: warning: target \"later\" (resolved: \"" + root + "/later\") does not exist\n"},
        {"data", "zarvogen: warning: target \"data\" (resolved: \"" + root +
                     "/data\") is not executable\n"},
    };
    for (const auto& [target, warning] : cases) {
        const test::Run r = zarvogen({"create", "--force", "w", target});
        EXPECT_EQ(r.code(), 0);
        EXPECT_EQ(r.err, warning);
        EXPECT_TRUE(test::exists(root + "/w"));
    }
}

// An already re-targeted launcher serves as a template.
TEST_F(Producer, RetargetsARetargetedLauncher) {
    ASSERT_EQ(zarvogen({"create", "--env", "A=1", "first", "/bin/false", "x"}).code(), 0);
    ASSERT_EQ(zarvogen({"create", "--template", "first", "second", probe, "y"}).code(), 0);
    const test::Run r = launch(root + "/second", {}, {"PROBE_SHOW=A"});
    EXPECT_EQ(test::records(r.out),
              (std::vector<std::string>{"arg " + probe, "arg y", "env A unset"}));
    ASSERT_EQ(zarvogen({"create", "--force", "--template", "second", "second", probe, "z"}).code(),
              0);
    EXPECT_EQ(launch(root + "/second", {}).out,
              "arg " + probe + std::string(1, '\0') + "arg z" + std::string(1, '\0'));
}

// The largest description that fits works; one byte more is refused.
TEST_F(Producer, DescriptionSizeLimit) {
    const std::string prefix = "{\"app\":\"" + probe + "\",\"args\":[\"";
    const std::string suffix = "\"],\"env\":[]}";
    const std::string fits(2047 - prefix.size() - suffix.size(), 'a');
    ASSERT_EQ(zarvogen({"create", "big", probe, fits}).code(), 0);
    EXPECT_EQ(zarvogen({"show", "--json", "big"}).out.size(), 2048u);
    EXPECT_EQ(test::records(launch(root + "/big", {}).out).back(), "arg " + fits);

    const test::Run r = zarvogen({"create", "bigger", probe, fits + "a"});
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.err, "zarvogen: description is 2048 bytes; the limit is 2047\n");
    EXPECT_FALSE(test::exists(root + "/bigger"));
}

struct BadCall {
    std::vector<std::string> args;
    int code;
    std::string error;  // the whole of standard error, with ROOT for the directory
};

std::string withRoot(std::string text, const std::string& root) {
    for (std::string::size_type at; (at = text.find("ROOT")) != std::string::npos;) {
        text.replace(at, 4, root);
    }
    return text;
}

// Every bad call says what is wrong in one line and leaves OUTPUT and the directory as they were.
TEST_F(Producer, BadInputChangesNothing) {
    test::writeFile(root + "/out", "old", 0644);
    test::writeFile(root + "/notalauncher", "plain text", 0644);
    const std::string launcher = test::readFile(test::launcherBinary());
    const std::size_t area = ZarvoImage::findAreas(launcher).at(0);
    test::writeFile(root + "/truncated", launcher.substr(0, area + 1000), 0755);
    // A second area in the mapped data of a launcher from before the area's section.
    std::string twice = test::withoutAreaSection(launcher);
    twice.replace(area + 2048, 2048, launcher.substr(area, 2048));
    test::writeFile(root + "/twice", twice, 0755);
    ASSERT_EQ(mkdir((root + "/dir").c_str(), 0755), 0);
    const BadCall cases[] = {
        {{"create", "out", probe}, 1, "zarvogen: \"out\" exists and is not a launcher\n"},
        {{"create", "--env", "NOEQUALS", "new", probe},
         2,
         "zarvogen: --env \"NOEQUALS\": expected NAME=VALUE\n"},
        {{"create", "--env", "=v", "new", probe}, 2, "zarvogen: --env \"=v\": the name is empty\n"},
        {{"create", "new", "bad\xff"}, 2, "zarvogen: TARGET \"bad\\xff\" is not valid UTF-8\n"},
        {{"create", "new", probe, "ok", "\xc3"},
         2,
         "zarvogen: argument \"\\xc3\" is not valid UTF-8\n"},
        {{"create", "--env", "N\xfe=v", "new", probe},
         2,
         "zarvogen: --env name \"N\\xfe\" is not valid UTF-8\n"},
        {{"create", "--env", "N=\x80", "new", probe},
         2,
         "zarvogen: --env value \"\\x80\" is not valid UTF-8\n"},
        {{"create", "new", ""}, 2, "zarvogen: TARGET is empty\n"},
        {{"create", "new"},
         2,
         "zarvogen: create needs OUTPUT and TARGET (see zarvogen create --help)\n"},
        {{"create", "--bogus", "new", probe},
         2,
         "zarvogen: create: unknown option \"--bogus\" (see zarvogen create --help)\n"},
        {{"create", "--template", "missing", "new", probe},
         1,
         "zarvogen: template cannot open 'missing': No such file or directory\n"},
        {{"create", "--template", "notalauncher", "new", probe},
         1,
         "zarvogen: template 'notalauncher': not an ELF, PE or Mach-O program (is it a "
         "launcher?)\n"},
        {{"create", "--template", "truncated", "new", probe},
         1,
         "zarvogen: template 'truncated': found 0 description areas, expected exactly one (is it a "
         "launcher?)\n"},
        {{"create", "--template", "twice", "new", probe},
         1,
         "zarvogen: template 'twice': found more than one description area, expected exactly one "
         "(is it a "
         "launcher?)\n"},
        {{"create", "nowhere/new", probe},
         1,
         "zarvogen: cannot write in 'nowhere': No such file or directory\n"},
        {{"create", "--force", "dir", probe}, 1, "zarvogen: cannot create 'dir': Is a directory\n"},
        {{"show", "notalauncher"},
         1,
         "zarvogen: 'notalauncher': not an ELF, PE or Mach-O program (is it a "
         "launcher?)\n"},
        {{"show"}, 2, "zarvogen: show: LAUNCHER is required (see zarvogen show --help)\n"},
        {{}, 2, "zarvogen: A subcommand is required (see zarvogen --help)\n"},
        {{"make", "x"}, 2, "zarvogen: unknown command \"make\" (see zarvogen --help)\n"},
    };
    const std::vector<std::string> before = entries();
    for (const BadCall& c : cases) {
        SCOPED_TRACE(c.error);
        const test::Run r = zarvogen(c.args);
        EXPECT_EQ(r.code(), c.code);
        EXPECT_EQ(r.err, withRoot(c.error, root));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(test::readFile(root + "/out"), "old");
        EXPECT_EQ(entries(), before);
        EXPECT_TRUE(entries(root + "/dir").empty());
    }
}

// An OUTPUT that is there is replaced only with --force, and one that is no launcher is said to
// be none: with the operands in the order other wrapper tools take them (TARGET first), the hint
// to use --force would replace a program with a launcher of a missing target.
TEST_F(Producer, ExistingOutput) {
    const std::string program = test::readFile(probe);
    ASSERT_EQ(zarvogen({"create", "launcher", probe}).code(), 0);
    const std::string launcher = test::readFile(root + "/launcher");
    const struct {
        std::vector<std::string> args;
        int code;
        std::string err;
        std::string name, left;  // what the file OUTPUT names holds afterwards
    } cases[] = {
        {{"create", "probe", "out"},
         1,
         "zarvogen: \"probe\" exists and is not a launcher; OUTPUT comes before TARGET: zarvogen "
         "create [OPTION]... OUTPUT TARGET [ARG...]\n",
         "probe",
         program},
        {{"create", "probe", "/bin/true"},
         1,
         "zarvogen: \"probe\" exists and is not a launcher\n",
         "probe",
         program},
        {{"create", "launcher", "/bin/true"},
         1,
         "zarvogen: \"launcher\" exists; use --force to replace it\n",
         "launcher",
         launcher},
        {{"create", "--force", "launcher", probe}, 0, "", "launcher", launcher},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        const test::Run r = zarvogen(c.args);
        EXPECT_EQ(r.code(), c.code);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(test::readFile(root + "/" + c.name), c.left);
    }
    EXPECT_FALSE(test::exists(root + "/out"));
    // Told, --force replaces a program all the same, and says what it replaced.
    const test::Run forced = zarvogen({"create", "--force", "probe", "/bin/true"});
    EXPECT_EQ(forced.code(), 0);
    EXPECT_EQ(forced.err, "zarvogen: warning: replacing \"probe\", which is not a launcher\n");
    EXPECT_EQ(launch(root + "/probe", {}).code(), 0);
}

// A save killed with its temporary file whole (by SIGKILL, which nothing holds back) leaves
// that file; the next save in the directory removes it, but not one that a live save holds,
// another user's, nor a file that only looks like one.
TEST_F(Producer, AbandonedTemporariesAreSwept) {
    const std::string out = root + "/out", flag = root + "/paused";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    test::Options o{test::cleanEnv(root), out, ""};
    o.prefix = test::faults({"--pause-at-fsync", flag});
    test::Child killed(test::producerBinary(), {"zarvogen", "create", "a", probe}, o);
    const pid_t first = test::pausedAt(flag);
    ASSERT_NE(first, 0) << "the save never reached its pause";
    ASSERT_EQ(kill(first, SIGKILL), 0);
    ASSERT_EQ(unlink(flag.c_str()), 0);
    EXPECT_EQ(killed.wait().signal(), SIGKILL);
    const std::vector<std::string> abandoned = entries(out);
    ASSERT_EQ(abandoned.size(), 1u);
    EXPECT_TRUE(ZarvoImageFile::isTemporaryName(abandoned[0])) << abandoned[0];

    std::vector<std::string> kept{".zarvo12345", ".zarvoABCDEF", ".zarvoabcdefg", ".zarvodir123"};
    for (const char* name : {".zarvo12345", ".zarvoABCDEF", ".zarvoabcdefg"})
        test::writeFile(out + "/" + name, "a user's", 0644);
    ASSERT_EQ(mkdir((out + "/.zarvodir123").c_str(), 0755), 0);
    if (geteuid() == 0) {
        test::writeFile(out + "/.zarvoothers", "another user's", 0644);
        ASSERT_EQ(chown((out + "/.zarvoothers").c_str(), 65534, 65534), 0);
        kept.push_back(".zarvoothers");
    }
    test::Child live(test::producerBinary(), {"zarvogen", "create", "b", probe}, o);
    ASSERT_NE(test::pausedAt(flag), 0) << "the save never reached its pause";
    std::vector<std::string> held = entries(out);
    held.erase(std::remove(held.begin(), held.end(), abandoned[0]), held.end());
    for (const std::string& name : kept)
        held.erase(std::remove(held.begin(), held.end(), name), held.end());
    ASSERT_EQ(held.size(), 1u);
    // What changed within the last second or two is left alone whatever holds it.
    sleep(2);

    EXPECT_EQ(zarvogen({"create", out + "/c", probe}).code(), 0);
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {held[0], "c"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(out), expected);
    ASSERT_EQ(unlink(flag.c_str()), 0);
    EXPECT_EQ(live.wait().code(), 0);
    EXPECT_EQ(test::records(launch(out + "/b", {}).out), std::vector<std::string>{"arg " + probe});
}

// Without random numbers from the system there is no temporary name: one line says so and
// nothing is written.
TEST_F(Producer, NoRandomNumbers) {
    test::Options o{test::cleanEnv(root), root, ""};
    o.prefix = test::faults({"--fail-random"});
    const test::Run r =
        test::run(test::producerBinary(), {"zarvogen", "create", root + "/l", probe}, o);
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.err, "zarvogen: no random numbers from the system for a temporary name in '" +
                         root + "': Function not implemented\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"probe"});
}
// A launcher whose description does not decode is named with the decoder's reason.
TEST_F(Producer, ShowsBrokenDescription) {
    ZarvoImage image;
    ASSERT_EQ(image.load(test::launcherBinary()), "");
    ASSERT_EQ(image.setText(R"({"app":"x","args":7,"env":[]})"), "");
    ASSERT_EQ(image.save(root + "/broken", true), "");
    const test::Run r = zarvogen({"show", "broken"});
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.err,
              "zarvogen: \"broken\": the description does not decode: "
              "[json.exception.type_error.302] type must be array, but is number\n");
    EXPECT_EQ(zarvogen({"show", "--json", "broken"}).out, R"({"app":"x","args":7,"env":[]})"
                                                          "\n");
}

// Help and version go to standard output with status 0.
TEST_F(Producer, HelpAndVersion) {
    for (const char* flag : {"--version", "-V"}) {
        const test::Run version = zarvogen({flag});
        EXPECT_EQ(version.code(), 0);
        EXPECT_EQ(version.out, "zarvogen " ZARVO_VERSION
                               "\nLicensed under the MIT License: free to use, change and share, "
                               "without warranty.\n");
    }
    for (const auto& args : {std::vector<std::string>{"--help"},
                             {"-h"},
                             {"create", "--help"},
                             {"wrap", "--help"},
                             {"show", "--help"},
                             {"unwrap", "--help"}}) {
        SCOPED_TRACE(args[0]);
        const test::Run r = zarvogen(args);
        EXPECT_EQ(r.code(), 0);
        EXPECT_NE(r.out.find("Usage: zarvogen"), std::string::npos) << r.out;
        // Wrapped to 80 columns where standard output is no terminal.
        for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos;
             at = end + 1)
            EXPECT_LE(end - at, 80u) << r.out.substr(at, end - at);
        EXPECT_EQ(r.out.find("Excludes"), std::string::npos) << r.out;
    }
    // Each subcommand speaks of its own operands, and says what each option does.
    const std::string wrapHelp = zarvogen({"wrap", "--help"}).out;
    EXPECT_EQ(wrapHelp.find("OUTPUT"), std::string::npos) << wrapHelp;
    EXPECT_NE(wrapHelp.find("Set NAME to VALUE when it is unset or empty"), std::string::npos)
        << wrapHelp;
    const test::Run unknown = zarvogen({"--bogus"});
    EXPECT_EQ(unknown.code(), 2);
    EXPECT_EQ(unknown.err, "zarvogen: unknown option \"--bogus\" (see zarvogen --help)\n");
    const test::Run both = zarvogen({"show", "--json", "--plan", probe});
    EXPECT_EQ(both.code(), 2);
    EXPECT_EQ(both.err,
              "zarvogen: show: --json takes neither --plan nor ARG (see zarvogen show --help)\n");
}

// What the producer prints must all be written: a full disk or a closed pipe is a failure, in
// one line, as for any command that prints.
TEST_F(Producer, OutputThatCannotBeWritten) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "needs /dev/full";
    ASSERT_EQ(zarvogen({"create", "l", probe}).code(), 0);
    for (const auto& args : {std::vector<std::string>{"--help"},
                             {"--version"},
                             {"show", "l"},
                             {"show", "--json", "l"},
                             {"show", "--plan", "l"}}) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        std::vector<std::string> argv{"sh", "-c", "exec \"$0\" \"$@\" > /dev/full",
                                      test::producerBinary()};
        argv.insert(argv.end(), args.begin(), args.end());
        const test::Run r = test::run("/bin/sh", argv, {test::cleanEnv(root), root, ""});
        EXPECT_EQ(r.code(), 1);
        EXPECT_EQ(r.err, "zarvogen: cannot write to standard output: No space left on device\n");
    }
}

// An installed producer finds its installed template and makes working launchers.
TEST_F(Producer, Installed) {
    const std::string prefix = root + "/prefix";
    const std::string command = std::string("'") + ZARVO_TEST_CMAKE + "' --install '" +
                                ZARVO_TEST_BUILD_DIR + "' --prefix '" + prefix + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(test::exists(prefix + "/libexec/zarvogen/zarvo"));
    const std::string installed = prefix + "/bin/zarvogen";
    const test::Run made = test::run(installed, {"zarvogen", "create", root + "/l", probe, "i"},
                                     {test::cleanEnv(root), "/", ""});
    ASSERT_EQ(made.code(), 0) << made.err;
    EXPECT_EQ(test::records(launch(root + "/l", {}).out),
              (std::vector<std::string>{"arg " + probe, "arg i"}));
}

// Options go before OUTPUT, or one written after it would become the target; after "--" every
// word is an operand.
TEST_F(Producer, OptionsAndOperands) {
    const test::Run late = zarvogen({"create", "out", "--force", probe});
    EXPECT_EQ(late.code(), 2);
    EXPECT_EQ(late.err,
              "zarvogen: TARGET \"--force\" looks like an option: options go before OUTPUT; "
              "write ./--force for a file of that name\n");
    EXPECT_FALSE(test::exists(root + "/out"));

    ASSERT_EQ(zarvogen({"create", "--", "out", probe, "-x"}).code(), 0);
    EXPECT_EQ(test::records(launch(root + "/out", {}).out),
              (std::vector<std::string>{"arg " + probe, "arg -x"}));
    ASSERT_EQ(zarvogen({"create", "--env", "A=1", "--force", "--", "-o", probe}).code(), 0);
    EXPECT_TRUE(test::exists(root + "/-o"));
    EXPECT_EQ(zarvogen({"create", "--", "dash", "-t"}).err,
              "zarvogen: warning: target \"-t\" (resolved: \"" + root + "/-t\") does not exist\n");
}

// Any name the directory takes will do: the temporary name is short.
TEST_F(Producer, LongestName) {
    const std::string name(255, 'n');
    const test::Run made = zarvogen({"create", name, probe});
    ASSERT_EQ(made.code(), 0) << made.err;
    EXPECT_EQ(entries(), (std::vector<std::string>{name, "probe"}));
}

// show escapes what a terminal would act on, and what hides or reorders the text around it,
// in the command line too, which stays one a shell reads back.
TEST_F(Producer, ShowEscapesDeceptiveText) {
    struct Case {
        std::string arg, shown, word;
    };
    const Case cases[] = {
        {"\xC2\x9B"
         "31m",
         "\\u{009B}31m", R"($'\302\23331m')"},
        {"\xC2\x80", "\\u{0080}", R"($'\302\200')"},
        {"\xE2\x80\xAE"
         "txt",
         "\\u{202E}txt", R"($'\342\200\256txt')"},
        {"a\xE2\x80\x8B"
         "b",
         "a\\u{200B}b", R"($'a\342\200\213b')"},
        {"\xE2\x80\xA8", "\\u{2028}", R"($'\342\200\250')"},
        {"\xD8\x9C", "\\u{061C}", R"($'\330\234')"},
        {"\xE2\x81\xA4\xE2\x81\xA6\xE2\x81\xA9", "\\u{2064}\\u{2066}\\u{2069}",
         R"($'\342\201\244\342\201\246\342\201\251')"},
        {"\xEF\xBB\xBF", "\\u{FEFF}", R"($'\357\273\277')"},
        {"\x7f", "\\x7f", R"($'\177')"},
        {"\x1b[8m'", "\\x1b[8m'", R"($'\033[8m\'')"},
        {"\xC3\xA9\xE2\x80\x90", "\xC3\xA9\xE2\x80\x90", "'\xC3\xA9\xE2\x80\x90'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ASSERT_EQ(zarvogen({"create", "--force", "l", probe, c.arg}).code(), 0);
        const std::string out = zarvogen({"show", "l"}).out;
        EXPECT_NE(out.find("argument: \"" + c.shown + "\"\n"), std::string::npos) << out;
        EXPECT_NE(out.find("command:  " + probe + " " + c.word + "\n"), std::string::npos) << out;
    }
}

// A file far larger than a launcher is refused before it is read; one below the limit is read
// in pieces, in bounded memory.
TEST_F(Producer, LargeFiles) {
    const std::string huge = root + "/huge";
    test::writeFile(huge, test::readFile(test::launcherBinary()), 0755);
    ASSERT_EQ(truncate(huge.c_str(), (256 << 20) + 1), 0);
    const std::string refusal =
        "'" + huge + "': 268435457 bytes is more than a launcher can be (at most 268435456)\n";
    EXPECT_EQ(zarvogen({"show", huge}).err, "zarvogen: " + refusal);
    EXPECT_EQ(zarvogen({"create", "--template", huge, "l", probe}).err,
              "zarvogen: template " + refusal);

#ifndef ZARVO_TEST_SANITIZED  // the sanitizer runtime reserves more address space than this
    ASSERT_EQ(truncate(huge.c_str(), 200 << 20), 0);
    test::Options o{test::cleanEnv(root), root, ""};
    o.prefix = {"/bin/sh", "-c", "ulimit -v 100000 && exec \"$0\" \"$@\""};
    const test::Run shown = test::run(test::producerBinary(), {"zarvogen", "show", huge}, o);
    EXPECT_EQ(shown.code(), 0) << shown.err;
    const test::Run made = test::run(test::producerBinary(),
                                     {"zarvogen", "create", "--template", huge, "l", probe}, o);
    EXPECT_EQ(made.code(), 0) << made.err;
    EXPECT_EQ(test::records(launch(root + "/l", {}).out), std::vector<std::string>{"arg " + probe});
#endif
}

// A signal while a launcher is written, held at the step where its temporary
// file is whole: nothing is left beside OUTPUT (a core file neither), an
// existing OUTPUT stays as it was, and the producer dies of the signal.
TEST_F(Producer, InterruptedCreateLeavesNothing) {
    const std::string out = root + "/out", flag = root + "/paused";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    const std::vector<std::string> env = test::cleanEnv(root);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,
                             SIGXCPU, SIGRTMIN + 2}) {
        for (const bool existing : {false, true}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (existing ? ", over a file" : ""));
            if (existing) test::writeFile(out + "/l", "old", 0644);
            std::vector<std::string> args{"zarvogen", "create", out + "/l", probe};
            if (existing) args.insert(args.begin() + 2, "--force");
            test::Options o{env, out, ""};
            // A core file, were one written, would land in OUTPUT's directory.
            o.prefix = {"/bin/sh", "-c", "ulimit -c unlimited 2>/dev/null; exec \"$0\" \"$@\""};
            const std::vector<std::string> hook = test::faults({"--pause-at-fsync", flag});
            o.prefix.insert(o.prefix.end(), hook.begin(), hook.end());
            test::Child child(test::producerBinary(), args, o);
            const pid_t producer = test::pausedAt(flag);
            ASSERT_NE(producer, 0) << "the save never reached its pause";
            ASSERT_EQ(kill(producer, signal), 0);
            ASSERT_EQ(unlink(flag.c_str()), 0);
            EXPECT_EQ(child.wait().signal(), signal);
            EXPECT_EQ(entries(out),
                      existing ? std::vector<std::string>{"l"} : std::vector<std::string>{});
            if (existing) {
                EXPECT_EQ(test::readFile(out + "/l"), "old");
            }
            unlink((out + "/l").c_str());
        }
    }
}

// Producers that fail at once on one pipe: each error line arrives whole.
TEST_F(Producer, ErrorLinesStayWhole) {
    const std::string missing = root + "/" + std::string(200, 'm');
    const std::string script =
        "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do "
        "\"$0\" create \"$1/$i/l\" /bin/true & done 2>&1 | cat";
    const test::Run r = test::run("/bin/sh", {"sh", "-c", script, test::producerBinary(), missing},
                                  {test::cleanEnv(root), root, ""});
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(r.out.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 20u) << r.out;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind("zarvogen: cannot write in '" + missing + "/", 0), 0u) << line;
        EXPECT_EQ(line.find("': No such file or directory"), line.size() - 28) << line;
    }
}

// What is no regular file, or reads without end, is refused at once, as a
// launcher to show and as a template.
TEST_F(Producer, SpecialFilesAreRefused) {
    const std::string fifo = root + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = root + "/device";
    ASSERT_EQ(symlink("/dev/ptmx", device.c_str()), 0);
    const std::string notRegular = "': not a regular file";
    const std::pair<std::string, std::string> cases[] = {
        {fifo, notRegular},
        {root, notRegular},
        {"/dev/zero", notRegular},
        {"/dev/ptmx", notRegular},
        {device, notRegular},
        {"/proc/self/pagemap", "': reports a size of 0 but holds data; not a launcher file"},
    };
    for (const auto& [file, error] : cases) {
        SCOPED_TRACE(file);
        const bool quoted = error == notRegular;  // an open error names the file after its verb
        const test::Run shown = zarvogen({"show", file});
        EXPECT_EQ(shown.code(), 1);
        EXPECT_EQ(shown.err,
                  "zarvogen: " + std::string(quoted ? "cannot read '" : "'") + file + error + "\n");
        const test::Run made = zarvogen({"create", "--template", file, "l", probe});
        EXPECT_EQ(made.code(), 1);
        EXPECT_EQ(made.err, "zarvogen: template " + std::string(quoted ? "cannot read '" : "'") +
                                file + error + "\n");
        EXPECT_FALSE(test::exists(root + "/l"));
    }
}

// An ELF header and one PT_LOAD segment that maps a whole file of `size` bytes.
std::string mappedElf(std::size_t size) {
    std::string file(64 + 56, '\0');
    const auto put = [&](std::size_t at, std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i) file[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
    };
    file.replace(0, 6,
                 "\x7f"
                 "ELF\x02\x01");
    put(32, 64, 8);    // e_phoff
    put(54, 56, 2);    // e_phentsize
    put(56, 1, 2);     // e_phnum
    put(64, 1, 4);     // PT_LOAD
    put(96, size, 8);  // p_filesz
    return file;
}

// A hostile file full of texts that begin like a description or a member marker costs the
// scanner no memory per text: 16 MiB of them, all mapped, are refused within a bounded peak.
TEST_F(Producer, HostileFileInBoundedMemory) {
    if (access("/usr/bin/time", X_OK) != 0) GTEST_SKIP() << "needs /usr/bin/time";
    constexpr std::size_t Size = std::size_t{16} << 20;
    std::string file = mappedElf(Size);
    std::string unit;
    for (int i = 0; i < 140; ++i) unit += "{\"app\":";
    unit += '\0';
    std::string marks;
    for (int i = 0; i < 16; ++i) marks += "zarvo-members: ";
    marks += '\0';
    while (file.size() < Size / 2) file += unit;
    while (file.size() < Size) file += marks;
    file.resize(Size);
    const std::string hostile = root + "/hostile", peak = root + "/peak";
    test::writeFile(hostile, file, 0755);
    const test::Run r = test::run(
        "/usr/bin/time", {"time", "-f", "%M", "-o", peak, test::producerBinary(), "show", hostile},
        {test::cleanEnv(root), root, ""});
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.err,
              "zarvogen: '" + hostile +
                  "': found 0 description areas, expected exactly one (is it a launcher?)\n");
    // time says first that the command failed, then the figure.
    const std::string figures = test::readFile(peak);
    const long kilobytes = std::atol(figures.c_str() + figures.rfind('\n', figures.size() - 2) + 1);
    EXPECT_GT(kilobytes, 0);
    EXPECT_LT(kilobytes, 64 * 1024) << "peak of " << kilobytes << " kB";
}

// Texts that begin like a description and do not decode, 16 MiB of them, are each dismissed
// without a word: the log that ZARVO_LOG asks for gets no line for each.
TEST_F(Producer, DismissedTextsLeaveNoLog) {
    constexpr std::size_t Size = std::size_t{16} << 20;
    std::string file = mappedElf(Size);
    while (file.size() < Size) file += std::string("{\"app\":\"\"}\0", 11);
    file.resize(Size);
    const std::string hostile = root + "/hostile";
    test::writeFile(hostile, file, 0755);
    std::vector<std::string> env = test::cleanEnv(root);
    env.push_back("ZARVO_LOG=1");
    const test::Run r =
        test::run(test::producerBinary(), {"zarvogen", "show", hostile}, {env, root, ""});
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.err,
              "zarvogen: '" + hostile +
                  "': found 0 description areas, expected exactly one (is it a launcher?)\n");
    const std::string log =
        test::exists(root + "/.zarvo.log") ? test::readFile(root + "/.zarvo.log") : "";
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 3) << log.substr(0, 1000);
}

// What the producer refuses it never opens: opening a device can act (a watchdog arms, a
// terminal is allocated), so a planted link named like a launcher must do nothing when shown.
TEST_F(Producer, RefusedFilesAreNotOpened) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace";
    const std::string fifo = root + "/fifo", device = root + "/device";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/ptmx", device.c_str()), 0);
    const std::string trace = root + "/trace";
    for (const std::string& file : {fifo, device, std::string("/dev/ptmx")}) {
        SCOPED_TRACE(file);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"show", file},
              {"create", "--template", file, root + "/l", probe}}) {
            std::vector<std::string> argv{"strace",
                                          "-f",
                                          "-qq",
                                          "-e",
                                          "trace=open,openat",
                                          "-o",
                                          trace,
                                          test::producerBinary()};
            argv.insert(argv.end(), args.begin(), args.end());
            const test::Run r =
                test::run("/usr/bin/strace", argv, {test::cleanEnv(root), root, ""});
            EXPECT_EQ(r.code(), 1) << r.err;
            const std::string opened = test::readFile(trace);
            EXPECT_EQ(opened.find("\"" + file + "\""), std::string::npos) << opened;
            EXPECT_EQ(opened.find("/dev/ptmx"), std::string::npos) << opened;
        }
    }
}

// A file-size limit below the template's size: an error, not a death, and nothing left.
TEST_F(Producer, FileSizeLimitIsAnError) {
    const std::string out = root + "/out";
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    test::Options o{test::cleanEnv(root), out, ""};
    // In blocks of 512 bytes: far less than any launcher.
    o.prefix = {"/bin/sh", "-c", "ulimit -f 100 && exec \"$0\" \"$@\""};
    const test::Run made = test::run(test::producerBinary(), {"zarvogen", "create", "l", probe}, o);
    ASSERT_TRUE(made.exited()) << "died of signal " << made.signal();
    // A file system that shares the template's blocks writes no more than the area.
    if (made.code() == 0) {
        EXPECT_EQ(entries(out), std::vector<std::string>{"l"});
        return;
    }
    EXPECT_EQ(made.code(), 1);
    EXPECT_NE(made.err.find("File too large"), std::string::npos) << made.err;
    EXPECT_EQ(entries(out), std::vector<std::string>{});
}

// A launcher whose real path is too long for it to learn cannot find itself: show says so.
TEST_F(Producer, ShowWarnsOfAPathTooLong) {
    // Made and shown from inside, since no path to it fits in a system call.
    const std::string component(200, 'd');
    std::string script;
    for (int i = 0; i < 21; ++i) script += "mkdir " + component + " && cd " + component + " && ";
    script += "\"$0\" create l /bin/true && \"$0\" show l";
    // bash, whose cd goes on relative to where it is when the full path grows too long.
    const test::Run r = test::run("/bin/bash", {"bash", "-c", script, test::producerBinary()},
                                  {test::cleanEnv(root), root, ""});
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(r.err,
              "zarvogen: warning: \"l\": its real path is too long for the launcher to find "
              "itself\n");
}

// The bytes of the file at `path` that are in extents of its own, shared with no other file,
// as the file system maps them (FIEMAP); -1 where it cannot say.
long long unsharedBytes(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    constexpr unsigned Extents = 64;
    std::vector<char> buffer(sizeof(fiemap) + Extents * sizeof(fiemap_extent));
    fiemap* map = reinterpret_cast<fiemap*>(buffer.data());
    long long unshared = 0;
    for (std::uint64_t start = 0;;) {
        std::fill(buffer.begin(), buffer.end(), '\0');
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = Extents;
        if (ioctl(fd, FS_IOC_FIEMAP, map) != 0) {
            close(fd);
            return -1;
        }
        bool last = map->fm_mapped_extents == 0;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& extent = map->fm_extents[i];
            if (!(extent.fe_flags & FIEMAP_EXTENT_SHARED))
                unshared += static_cast<long long>(extent.fe_length);
            start = extent.fe_logical + extent.fe_length;
            last = last || (extent.fe_flags & FIEMAP_EXTENT_LAST);
        }
        if (last) break;
    }
    close(fd);
    return unshared;
}

// On a file system that shares blocks, a launcher holds blocks of its own only where its area
// lies, at most two of them; the rest stays the template's. The sharing is read from each
// file's own extents: the file system's free-space count also holds the copy-on-write
// reserves it gives back in its own time, which say nothing of what the producer wrote.
TEST_F(Producer, LaunchersShareBlocksOnXfs) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system image";
    if (std::system("command -v mkfs.xfs >/dev/null") != 0) GTEST_SKIP() << "needs mkfs.xfs";
    const std::string image = root + "/xfs.img", mnt = root + "/mnt";
    ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
    const std::string make =
        "truncate -s 300M '" + image + "' && mkfs.xfs -q -m reflink=1 '" + image + "' 2>/dev/null";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "cannot make an XFS image: " << make;
    const std::string mount = "mount -o loop '" + image + "' '" + mnt + "' 2>/dev/null";
    if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "mount -o loop refused here";
    struct Unmount {
        std::string dir;
        ~Unmount() {
            if (std::system(("umount '" + dir + "' 2>/dev/null").c_str()) != 0) {
                // Nothing to do: the image goes with the test's directory.
            }
        }
    } unmount{mnt};
    test::writeFile(mnt + "/template", test::readFile(test::launcherBinary()), 0755);
    struct statvfs info {};
    ASSERT_EQ(statvfs(mnt.c_str(), &info), 0);
    const long long block = static_cast<long long>(info.f_bsize);
    for (int i = 0; i < 200; ++i) {
        const std::string name = mnt + "/l" + std::to_string(i);
        ASSERT_EQ(zarvogen({"create", "--template", mnt + "/template", name, probe}).code(), 0);
        const long long own = unsharedBytes(name);
        if (own < 0) GTEST_SKIP() << "the file system does not map its extents (FIEMAP)";
        ASSERT_LE(own, 2 * block) << name << " holds " << own << " bytes of its own";
    }
    EXPECT_EQ(test::records(launch(mnt + "/l7", {"x"}).out),
              (std::vector<std::string>{"arg " + probe, "arg x"}));
}

}  // namespace
