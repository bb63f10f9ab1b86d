#include <gtest/gtest.h>

#include <random>

#include "testutil.h"
#include "windowsargs.h"
#include "zarvodata.h"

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

}  // namespace
