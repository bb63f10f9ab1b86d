#include "zarvoformat.h"

#include <gtest/gtest.h>

#include <random>

#include "testutil.h"
#include "windowsargs.h"
#include "zarvodata.h"
#include "zarvolaunch.h"

namespace {

// Quotes only for blanks; every quote escaped; backslashes doubled only before a quote.
TEST(ZarvoFormat, Quote) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"a b", "\"a b\""},
        {"a\tb", "\"a\tb\""},
        {"", "\"\""},
        {"a\\b", "a\\b"},
        {"a\\\\b", "a\\\\b"},
        {"a\"b", "a\\\"b"},
        {"a\\\"b", "a\\\\\\\"b"},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"x\\", "x\\"},
        {"dir x\\", "\"dir x\\\\\""},
        {"\\\\\"", "\\\\\\\\\\\""},
        {"\n", "\n"},
        {"\v", "\v"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"\xC3\xA9 t", "\"\xC3\xA9 t\""},
    };
    const ZarvoData data;
    for (const auto& [arg, quoted] : cases) EXPECT_EQ(data.quote(arg), quoted) << arg;
}

// Every argument is one space and its quoted form, the empty one too.
TEST(ZarvoFormat, QuoteAndFormatArgs) {
    ZarvoData data;
    EXPECT_EQ(data.quoteArgs({"plain", "a b", ""}), " plain \"a b\" \"\"");
    EXPECT_EQ(data.quoteArgs({}), "");
    data.setArgs({"-v"});
    EXPECT_EQ(data.formatArgs({"x", "y"}), " -v x y");
    EXPECT_EQ(data.formatArgs({}), " -v");
}

// The target is resolved like the launch does and quoted by the same rule.
TEST(ZarvoFormat, FormatCommand) {
    const std::string dir = test::ownDirectory();
    ZarvoData data;
    data.setApp(ZarvoPath("../create-dmg/create-dmg"));
    EXPECT_EQ(data.formatCommand({}), data.quote(dir + "/../create-dmg/create-dmg"));
    data.setApp(ZarvoPath("/opt/my apps/tool"));
    data.setArgs({"-v"});
    EXPECT_EQ(data.formatCommand({"a b", "c"}), "\"/opt/my apps/tool\" -v \"a b\" c");
    data.setApp(ZarvoPath());
    EXPECT_EQ(data.formatCommand({}), data.quote(dir + "/") + " -v");
}

// A Windows-rules parser gets every argument back, for lists rich in awkward bytes.
TEST(ZarvoFormat, RoundTripThroughWindowsSplitting) {
    const std::vector<std::string> alphabet{"\\", "\\", "\"",       " ", "\t",
                                            "a",  "b",  "\xC3\xA9", "\n"};
    std::mt19937 random(20261222);
    const auto word = [&] {
        std::string w;
        for (int n = static_cast<int>(random() % 8); n > 0; --n)
            w += alphabet[random() % alphabet.size()];
        return w;
    };
    for (int round = 0; round < 5000; ++round) {
        ZarvoData data;
        std::vector<std::string> given, expected;
        for (int n = static_cast<int>(random() % 4); n > 0; --n) data.addArg(word());
        for (int n = static_cast<int>(random() % 4); n > 0; --n) given.push_back(word());
        for (const auto* list :
             {&data.args(), static_cast<const std::vector<std::string>*>(&given)}) {
            expected.insert(expected.end(), list->begin(), list->end());
        }
        const std::string line = data.formatArgs(given);
        ASSERT_EQ(splitWindowsArgs(line), expected) << "round " << round << ": [" << line << "]";
    }
}

// The caller's text starts where the C runtime ends argv[0]: quotes toggle,
// nothing escapes, and the blanks after it are skipped.
TEST(ZarvoFormat, CallerText) {
    const std::pair<std::string, std::string> cases[] = {
        {"L.exe a b", "a b"},     {"\"C:\\Program Files\\L.exe\" \"x y\"", "\"x y\""},
        {"\"L.exe\"x y", "y"},    {"L.exe", ""},
        {"L.exe  \t a  ", "a  "}, {"\"L x\"y\"z w\" q", "q"},
        {"L\\\"x y", ""},  // no escapes: the quote opens, and stays open
        {"L.exe \"", "\""},       {"", ""},
    };
    for (const auto& [line, text] : cases) EXPECT_EQ(ZarvoLib::callerText(line), text) << line;
}

// Whether a text leaves a quote open by the C runtime's rules: backslashes
// escape a quote in odd numbers, and "" inside quotes is a quote that stays inside.
TEST(ZarvoFormat, EndsInQuote) {
    const std::pair<std::string, bool> cases[] = {
        {"a", false},
        {"\"a", true},
        {"\"a\"", false},
        {"\\\"a", false},
        {"\\\\\"a", true},
        {"\"a\"\"b", true},
        {"\"a\"\"\"", false},
        {"\"\"\" x y", true},
        {"\"\"\"\" x", false},
        {"x\"y z\"", false},
        {"\"C:\\Program Files\\\\\"", false},
        {"\"a&b\"", false},
        {"a \"b c", true},
        {"", false},
    };
    for (const auto& [text, open] : cases) EXPECT_EQ(ZarvoLib::endsInQuote(text), open) << text;
}

// The caller's text goes between the rendered words as written; one that
// leaves a quote open gets it closed before appended words, and only then.
TEST(ZarvoFormat, CommandLineWithCallerText) {
    char target[] = "C:/t.exe", lead[] = "a b";
    char* before[] = {target, lead, nullptr};
    const struct {
        std::string text;
        std::vector<std::string> after;
        std::string line;
    } cases[] = {
        {"\"x&y\" 100%", {}, "C:/t.exe \"a b\" \"x&y\" 100%"},
        {"\"open", {"end"}, "C:/t.exe \"a b\" \"open\" end"},
        {"\"open", {}, "C:/t.exe \"a b\" \"open"},
        {"", {"e f"}, "C:/t.exe \"a b\" \"e f\""},
        // Backslashes before the added quote are doubled, so they stay the caller's.
        {"\"C:\\some dir\\", {"END"}, "C:/t.exe \"a b\" \"C:\\some dir\\\\\" END"},
        {"\"x\\\\", {"END"}, "C:/t.exe \"a b\" \"x\\\\\\\\\" END"},
        {"\"x\\\\", {}, "C:/t.exe \"a b\" \"x\\\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZarvoLib::commandLine(before, c.text, c.after), c.line) << c.text;
    }
}

// The first word of a command line is read without escapes: it goes as it stands, quoted where
// it holds a blank, and a Windows splitter gives back every word, the first one included.
TEST(ZarvoFormat, FirstWord) {
    const std::pair<std::string, std::string> cases[] = {
        {"tool.exe", "tool.exe"},
        {"C:\\Program Files\\t.exe", "\"C:\\Program Files\\t.exe\""},
        {"dir x\\", "\"dir x\\\""},
        {"x\\", "x\\"},
        {"tab\there", "\"tab\there\""},
        {"", "\"\""},
    };
    for (const auto& [argv0, written] : cases) {
        SCOPED_TRACE(argv0);
        EXPECT_EQ(ZarvoLib::firstWord(argv0), written);
        std::vector<std::string> words{argv0, "a b", "c\\"};
        const std::string line = ZarvoLib::commandLine(ZarvoLib::pointers(words).data());
        EXPECT_EQ(line.substr(0, written.size()), written);
        EXPECT_EQ(splitWindowsArgs(line.substr(written.size())),
                  (std::vector<std::string>{"a b", "c\\"}));
    }
}

}  // namespace
