#include "zarvopath.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
    std::string path;
    bool absolute;
    std::string parent;
};

// The absolute test and the parent follow the text alone: no normalisation.
TEST(ZarvoPath, AbsoluteAndParent) {
    const PathCase cases[] = {
        {"", false, ""},
        {"/", true, ""},
        {"/usr/bin/tool", true, "/usr/bin"},
        {"bin/tool", false, "bin"},
        {"./tool", false, "."},
        {"../tool", false, ".."},
        {"/a/b/c", true, "/a/b"},
        {"/a", true, ""},
        {"tool", false, ""},
        {"a/b/", false, "a/b"},
        {"//a", true, "/"},
        {"a//b", false, "a/"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE("path '" + c.path + "'");
        EXPECT_EQ(ZarvoPath(c.path).is_absolute(), c.absolute);
        EXPECT_EQ(ZarvoPath(c.path).parent_path().string(), c.parent);
    }
}

// Only the last dot of the last component is an extension dot.
TEST(ZarvoPath, ReplaceExtension) {
    const std::pair<std::string, std::string> withExe[] = {
        {"dir/tool", "dir/tool.exe"},
        {"dir/tool.sh", "dir/tool.exe"},
        {"a.b.c", "a.b.exe"},
        {"dir.d/tool", "dir.d/tool.exe"},
        {"dir/.profile", "dir/.exe"},
        {"", ".exe"},
        {"dir/", "dir/.exe"},
        {"..", "..exe"},
        {".", ".exe"},
    };
    for (const auto& [path, expected] : withExe) {
        ZarvoPath p(path);
        EXPECT_EQ(p.replace_extension(ZarvoPath(".exe")).string(), expected) << path;
    }
    ZarvoPath sh("dir/tool.sh");
    EXPECT_EQ(sh.replace_extension(ZarvoPath()).string(), "dir/tool");
    ZarvoPath txt("a.txt");
    EXPECT_EQ(txt.replace_extension(ZarvoPath("exe")).string(), "aexe");
    // It changes the path in place and hands back that same object.
    EXPECT_EQ(&txt.replace_extension(ZarvoPath(".x")), &txt);
}

// The join always inserts exactly one separator.
TEST(ZarvoPath, Join) {
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"/opt/x", "../t/t", "/opt/x/../t/t"},
        {"", ".zarvo.log", "/.zarvo.log"},
        {"a/", "b", "a//b"},
        {"a", "/b", "a//b"},
        {"", "", "/"},
    };
    for (const auto& [left, right, joined] : cases) {
        EXPECT_EQ((ZarvoPath(left) / ZarvoPath(right)).string(), joined) << left << " / " << right;
    }
}

// Equality is byte for byte, so case and separators count.
TEST(ZarvoPath, Equality) {
    EXPECT_TRUE(ZarvoPath("a/b") == ZarvoPath("a/b"));
    EXPECT_FALSE(ZarvoPath("a/b") == ZarvoPath("a/b/"));
    EXPECT_FALSE(ZarvoPath("a/b") == ZarvoPath("a//b"));
    EXPECT_FALSE(ZarvoPath("A/b") == ZarvoPath("a/b"));
    EXPECT_FALSE(ZarvoPath(std::string("a\0b", 3)) == ZarvoPath("a"));
    EXPECT_EQ(static_cast<std::string>(ZarvoPath("x/y")), "x/y");
}

}  // namespace
