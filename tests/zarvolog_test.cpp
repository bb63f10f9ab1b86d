// The log is watched through a whole process: the file is opened once per
// process, so only a fresh process shows its first message and its exit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testutil.h"
#include "zarvo.h"

namespace {

const std::string Prefix = test::LogPrefix;
const std::string Separator = "----------------------------\n";

struct LogRun {
    test::Run run;
    std::string file;  // "<none>" when no log file was created
};

LogRun logWith(const std::vector<std::string>& steps, std::vector<std::string> env,
               const std::string& logPath) {
    std::vector<std::string> argv{"logdriver"};
    argv.insert(argv.end(), steps.begin(), steps.end());
    env.push_back("PATH=/usr/bin:/bin");
    LogRun result{test::run(test::logDriverBinary(), argv, {env, "", ""}), "<none>"};
    if (test::exists(logPath)) result.file = test::readFile(logPath);
    return result;
}

// Errors always reach standard error and the file; debug lines only the file, when enabled.
TEST(ZarvoLog, EnabledByAnyNonEmptyValue) {
    const std::vector<std::string> steps{"debug:one", "error:two", "debug:three"};
    const std::string all = Separator + Prefix + "one\n" + Prefix + "two\n" + Prefix + "three\n";
    const std::string errorsOnly = Separator + Prefix + "two\n";
    const std::pair<const char*, std::string> cases[] = {
        {nullptr, errorsOnly}, {"", errorsOnly}, {"0", all}, {"yes", all}};
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value ? std::string("ZARVO_LOG='") + value + "'" : "ZARVO_LOG unset");
        test::TempDir home;
        std::vector<std::string> env{"HOME=" + home.path()};
        if (value) env.push_back(std::string("ZARVO_LOG=") + value);
        const LogRun log = logWith(steps, env, home / ".zarvo.log");
        EXPECT_EQ(log.run.err, Prefix + "two\n");
        EXPECT_EQ(log.file, expected);
    }
}

// Each process appends its own separator and never truncates what was there.
TEST(ZarvoLog, AppendsOneSeparatorPerProcess) {
    test::TempDir home;
    const std::vector<std::string> env{"HOME=" + home.path(), "ZARVO_LOG=1"};
    logWith({"debug:first"}, env, home / ".zarvo.log");
    const LogRun log = logWith({"debug:second", "debug:third"}, env, home / ".zarvo.log");
    EXPECT_EQ(log.file, Separator + Prefix + "first\n" + Separator + Prefix + "second\n" + Prefix +
                            "third\n");
}

// The file holds command lines and values, so only its owner may read it.
TEST(ZarvoLog, FileIsPrivate) {
    test::TempDir home;
    logWith({"error:x"}, {"HOME=" + home.path()}, home / ".zarvo.log");
    struct stat info {};
    ASSERT_EQ(stat((home / ".zarvo.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A process that writes nothing to the file creates none.
TEST(ZarvoLog, NoFileWithoutMessages) {
    test::TempDir home;
    const LogRun log = logWith({"debug:quiet"}, {"HOME=" + home.path()}, home / ".zarvo.log");
    EXPECT_EQ(log.file, "<none>");
    EXPECT_EQ(log.run.err, "");
}

// Message bodies: copies emit once, zero bytes end a text, line feeds pass, numbers in decimal.
TEST(ZarvoLog, MessageBodies) {
    const std::pair<std::string, std::string> cases[] = {
        {"copies", Prefix + "copied once only\n"},
        {"zero-byte", Prefix + "before\n"},
        {"debug:a\nb", Prefix + "a\\x0ab\n"},
        {"number", Prefix + "n=-42 7\n"},
    };
    for (const auto& [step, line] : cases) {
        SCOPED_TRACE(step);
        test::TempDir home;
        const LogRun log =
            logWith({step}, {"HOME=" + home.path(), "ZARVO_LOG=1"}, home / ".zarvo.log");
        EXPECT_EQ(log.file, Separator + line);
    }
}

// The flag is read at each append and at emission, not when a message starts.
TEST(ZarvoLog, SwitchingWhileAMessageIsOpen) {
    test::TempDir on;
    EXPECT_EQ(logWith({"switch-on"}, {"HOME=" + on.path()}, on / ".zarvo.log").file,
              Separator + "after\n");
    test::TempDir off;
    EXPECT_EQ(
        logWith({"switch-off"}, {"HOME=" + off.path(), "ZARVO_LOG=1"}, off / ".zarvo.log").file,
        "<none>");
}

// An unusable home: the complaint comes once, after the first error, and errors still show.
TEST(ZarvoLog, UnusableHome) {
    test::TempDir dir;
    const std::string home = dir / "missing";
    const LogRun log = logWith({"error:two", "debug:hidden", "error:three"},
                               {"HOME=" + home, "ZARVO_LOG=1"}, home + "/.zarvo.log");
    EXPECT_EQ(log.run.err, Prefix + "two\n" + "Zarvo: Failed to open log \"" + home +
                               "/.zarvo.log\" No such file or directory\n" + Prefix + "three\n");
    EXPECT_EQ(log.run.code(), 0);
}

// Without HOME (or with it empty) the file goes to USERPROFILE.
TEST(ZarvoLog, FallsBackToUserProfile) {
    for (const bool emptyHome : {false, true}) {
        test::TempDir profile;
        std::vector<std::string> env{"USERPROFILE=" + profile.path()};
        if (emptyHome) env.push_back("HOME=");
        EXPECT_EQ(logWith({"error:x"}, env, profile / ".zarvo.log").file,
                  Separator + Prefix + "x\n");
    }
}

// No home directory, no log file: errors reach standard error alone, and
// nothing is made anywhere (a relative home would be wherever the caller is).
TEST(ZarvoLog, NoHomeNoFile) {
    const std::vector<std::string> homes[] = {
        {}, {"HOME="}, {"HOME=rel"}, {"HOME=rel", "USERPROFILE=u"}};
    for (const std::vector<std::string>& env : homes) {
        SCOPED_TRACE(env.empty() ? "neither" : env.back());
        test::TempDir cwd;
        std::vector<std::string> all = env;
        all.insert(all.end(), {"PATH=/usr/bin:/bin", "ZARVO_LOG=1"});
        const bool rootLog = test::exists("/.zarvo.log");
        const test::Run r =
            test::run(test::logDriverBinary(), {"logdriver", "error:x"}, {all, cwd.path(), ""});
        EXPECT_EQ(r.err, Prefix + "x\n");
        EXPECT_FALSE(test::exists(cwd / "rel"));
        EXPECT_EQ(test::exists("/.zarvo.log"), rootLog);
    }
}

// What a log line or standard error may carry: no control character, no
// stray byte, each escaped byte by byte; all else as it is.
TEST(ZarvoLog, Escape) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain C:\\dir \"q\" {\"a\":\"\\u001b\"}", "plain C:\\dir \"q\" {\"a\":\"\\u001b\"}"},
        {"a\nb\tc\r\x1b[2J\x7f", "a\\x0ab\\x09c\\x0d\\x1b[2J\\x7f"},
        {"\xc2\x9b"
         "31m \xc2\x80 \xc2\xa0",
         "\\xc2\\x9b31m \\xc2\\x80 \xc2\xa0"},
        {"caf\xc3\xa9 \xf0\x9f\x99\x82", "caf\xc3\xa9 \xf0\x9f\x99\x82"},
        // One of each class that hides or reorders text: a format character
        // (soft hyphen), the line and paragraph separators, a bidi control, a
        // variation selector, a tag and a filler that are ignored by default.
        {"evil\xe2\x80\xaetxt.sh", "evil\\xe2\\x80\\xaetxt.sh"},
        {"\xc2\xad \xe2\x80\xa8 \xe2\x80\xa9 \xef\xb8\x8f \xf3\xa0\x81\x81 \xe3\x85\xa4",
         "\\xc2\\xad \\xe2\\x80\\xa8 \\xe2\\x80\\xa9 \\xef\\xb8\\x8f \\xf3\\xa0\\x81\\x81 "
         "\\xe3\\x85\\xa4"},
        {"\xff \xc3 \xe2\x80 \xc0\x80 \xed\xa0\x80",
         "\\xff \\xc3 \\xe2\\x80 \\xc0\\x80 \\xed\\xa0\\x80"},
        {std::string("a\0b", 3), "a\\x00b"},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(ZarvoLog::escape(text), escaped);
}

}  // namespace
