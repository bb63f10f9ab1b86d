// The launcher's own setenv against what the C library's does: the first
// entry of a name replaced (and, unlike the C library, any later ones
// removed), a new one added at the end, a refused name skipped; and the C
// library's calls working on the array it leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "zarvoenv.h"

extern char** environ;

namespace {

// Points environ at a copy of `entries` for the test, and back afterwards.
class Environment {
public:
    explicit Environment(const std::vector<std::string>& entries) : m_texts(entries) {
        for (std::string& text : m_texts) m_array.push_back(text.data());
        m_array.push_back(nullptr);
        m_saved = environ;
        environ = m_array.data();
    }
    ~Environment() { environ = m_saved; }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    static std::vector<std::string> now() {
        std::vector<std::string> entries;
        for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
        return entries;
    }

private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_array;
    char** m_saved = nullptr;
};

TEST(ZarvoEnvironment, SetsAsTheCLibraryDoes) {
    struct Case {
        std::vector<std::string> before;
        std::string name, value;
        std::vector<std::string> after;
    };
    const std::vector<Case> cases = {
        {{"A=1"}, "B", "2", {"A=1", "B=2"}},
        {{"A=1", "B=2"}, "A", "3", {"A=3", "B=2"}},
        // The first of two entries is the one getenv reads, so it is the one replaced; the
        // later one goes, as shells read the last.
        {{"A=1", "B=0", "A=2", "A=4"}, "A", "3", {"A=3", "B=0"}},
        // A name that another begins with is a name of its own.
        {{"AB=1", "A"}, "A", "2", {"AB=1", "A", "A=2"}},
        {{}, "A", "", {"A="}},
        {{"W=1"}, "W", "w=1", {"W=w=1"}},
        {{"A=1"}, "", "x", {"A=1"}},
        {{"A=1"}, "A=B", "x", {"A=1"}},
        // Texts stop at their first zero byte, as the C calls read them.
        {{"A=1"}, std::string("A\0B", 3), std::string("v\0w", 3), {"A=v"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("setenv '" + c.name + "' in {" + testing::PrintToString(c.before) + "}");
        Environment environment(c.before);
        ZarvoLib::setenv(c.name, c.value);
        EXPECT_EQ(Environment::now(), c.after);
    }
}

// What the launch decided keeps its first entry alone; other names stay as they came.
TEST(ZarvoEnvironment, KeepsTheFirstEntry) {
    Environment environment({"A=1", "B=1", "A=2", "AB=3", "A", "B=2", "A=5"});
    ZarvoLib::keepFirst("A");
    EXPECT_EQ(Environment::now(), (std::vector<std::string>{"A=1", "B=1", "AB=3", "A", "B=2"}));
}

TEST(ZarvoEnvironment, AnEmptyEnvironment) {
    Environment environment({});
    environ = nullptr;
    ZarvoLib::setenv("A", "1");
    EXPECT_EQ(Environment::now(), (std::vector<std::string>{"A=1"}));
}

// The C library's calls take the array the launcher made as their own.
TEST(ZarvoEnvironment, TheCLibraryGoesOnFromIt) {
    Environment environment({"KEEP=1", "GONE=1"});
    ZarvoLib::setenv("NEW", "a");
    ZarvoLib::setenv("NEW", "b");
    EXPECT_STREQ(std::getenv("NEW"), "b");
    EXPECT_EQ(ZarvoLib::getenv("NEW"), "b");
    ZarvoLib::unsetenv("GONE");
    ASSERT_EQ(::setenv("LIBC", "c", 1), 0);
    ZarvoLib::setenv("LAST", "d");
    EXPECT_EQ(Environment::now(),
              (std::vector<std::string>{"KEEP=1", "NEW=b", "LIBC=c", "LAST=d"}));
}

}  // namespace
