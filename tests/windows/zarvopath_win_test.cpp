// What holds on Windows alone: its path forms, the batch-file rule, and the
// conversion between the system's UTF-16 and the library's UTF-8.
#include <gtest/gtest.h>

#include "zarvodata.h"
#include "zarvopath.h"
#include "zarvowin_win.h"

namespace {

TEST(ZarvoPathWindows, AbsoluteAndParent) {
    const struct {
        std::string path;
        bool absolute;
        std::string parent;
    } cases[] = {
        {"C:/x/tool.exe", true, "C:/x"},
        {"c:\\x\\tool.exe", true, "c:\\x"},
        {"C:tool.exe", false, ""},
        {"\\\\server\\share\\t", true, "\\\\server\\share"},
        {"//server/share", true, "//server"},
        {"\\tool", true, ""},
        {"a\\b/c", false, "a\\b"},
        {"a/b\\c", false, "a/b"},
        {"tool.exe", false, ""},
        {"1:/x", false, "1:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ZarvoPath(c.path).is_absolute(), c.absolute);
        EXPECT_EQ(ZarvoPath(c.path).parent_path().string(), c.parent);
    }
    EXPECT_EQ(ZarvoPath("dir.d\\tool").replace_extension(ZarvoPath(".exe")).string(),
              "dir.d\\tool.exe");
    EXPECT_EQ(ZarvoPath("dir\\tool.sh").replace_extension(ZarvoPath(".exe")).string(),
              "dir\\tool.exe");
    EXPECT_EQ(ZarvoData::resolve(ZarvoPath("D:\\t.exe"), ZarvoPath("C:/d")).string(), "D:\\t.exe");
    EXPECT_EQ(ZarvoData::resolve(ZarvoPath("..\\t.exe"), ZarvoPath("C:/d")).string(),
              "C:/d/..\\t.exe");
}

// A lone surrogate survives the way through UTF-8; bytes that are no UTF-8 become U+FFFD.
TEST(ZarvoWindows, TextConversion) {
    const std::wstring texts[] = {L"plain", L"\u00e9\u65e5\u672c", L"\U0001F600",
                                  std::wstring(1, wchar_t(0xD800)) + L"x",
                                  L"x" + std::wstring(1, wchar_t(0xDC00))};
    for (const std::wstring& text : texts) {
        EXPECT_EQ(ZarvoWin::widen(ZarvoWin::narrow(text)), text);
    }
    EXPECT_EQ(ZarvoWin::narrow(L"\u00e9"), "\xC3\xA9");
    EXPECT_EQ(ZarvoWin::widen("a\xFF"
                              "b"),
              L"a\uFFFDb");
    EXPECT_EQ(ZarvoWin::widen("\xC0\xAF"), L"\uFFFD\uFFFD");  // overlong
    EXPECT_EQ(ZarvoWin::widen("\xE6\x97"), L"\uFFFD\uFFFD");  // cut short
}

}  // namespace
