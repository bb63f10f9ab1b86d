#include "zarvoimage.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "testutil.h"

namespace {

const std::string Initial = R"({"app":"../create-dmg/create-dmg","args":[],"env":[]})";

std::string area(const std::string& text) { return text + std::string(2048 - text.size(), '\0'); }

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The built launcher holds its initial area whole and exactly once.
TEST(ZarvoImage, BuiltLauncherCarriesInitialArea) {
    ASSERT_EQ(Initial.size(), 53u);
    const std::string bytes = test::readFile(test::launcherBinary());
    const std::vector<std::size_t> areas = ZarvoImage::findAreas(bytes);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(bytes.substr(areas[0], 2048), area(Initial));

    ZarvoImage image;
    ASSERT_EQ(image.load(test::launcherBinary()), "");
    EXPECT_EQ(image.text(), Initial);
    const ZarvoData data = image.data();
    EXPECT_EQ(data.app().string(), "../create-dmg/create-dmg");
    EXPECT_TRUE(data.args().empty());
    EXPECT_TRUE(data.env().empty());
    EXPECT_EQ(data.toJson(), Initial);

    // It names the members it reads, once, outside the area.
    const std::size_t marker = bytes.find(ZarvoImage::markerStart());
    ASSERT_NE(marker, std::string::npos);
    EXPECT_EQ(bytes.find(ZarvoImage::markerStart(), marker + 1), std::string::npos);
    EXPECT_TRUE(marker < areas[0] || marker >= areas[0] + 2048);
    EXPECT_TRUE(image.reads("ops"));
    EXPECT_FALSE(image.reads("op"));
}

// An area is found by its content alone: a text that begins {"app":, ends
// at a zero byte within the area's size, all of whose bytes are there, and
// decodes; whatever follows the zero byte is no part of it.
TEST(ZarvoImage, FindAreas) {
    const std::string a = area(Initial);
    const std::string nested = area(R"({"app":"x","args":["{\"app\":"],"env":[]})");
    std::string dirtyTail = a;
    dirtyTail[2047] = 'x';
    const std::string decoy = R"({"app":"/bin/evil","args":[],"env":[]})";
    const std::string inPadding = Initial + '\0' + decoy + '\0' + std::string(2048, '\0');
    const std::pair<std::string, std::vector<std::size_t>> cases[] = {
        {"", {}},
        {"junk" + a + "junk", {4}},
        {std::string(2, '\0') + a, {2}},
        {a.substr(0, 2047), {}},
        {dirtyTail + std::string(100, '\0'), {0}},
        {std::string(2048, 'x') + a + a, {2048, 4096}},
        {nested + std::string(4096, '\0'), {0}},
        {R"({"app":)" + std::string(2048, 'y') + std::string(2048, '\0'), {}},
        {area(R"({"app":1,"args":[],"env":[]})"), {}},
        {area(R"({"app":"x","args":[],"env":[]}} )"), {}},
        // A description in another's padding is a second one, which no reader can tell apart.
        {inPadding, {0, Initial.size() + 1}},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(ZarvoImage::findAreas(bytes), expected) << "case of " << bytes.size() << " bytes";
    }
}

// A file is read in pieces, and a text may straddle any two of them.
TEST(ZarvoImage, TextsInPieces) {
    const std::string text = R"({"app":"x"})";
    const std::string bytes = "ab" + text + '\0' + "{\"app\":" + std::string(3000, 'y') + '\0' +
                              text + text + '\0' + text;
    // The long one reaches no zero byte in time, the last one none at all.
    const std::uint64_t pair = bytes.find(text + text);
    const std::vector<std::uint64_t> expected = {2, pair, pair + text.size()};
    for (const std::size_t piece : {1, 7, 1000, 100000}) {
        ZarvoTextScanner scanner("{\"app\":", 2047, 10);
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            scanner.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
        }
        scanner.finish();
        std::vector<std::uint64_t> found;
        for (const ZarvoTextScanner::Found& f : scanner.texts()) {
            found.push_back(f.at - 10);
            EXPECT_EQ(f.text, bytes.substr(f.at - 10, bytes.find('\0', f.at - 10) - (f.at - 10)));
        }
        EXPECT_EQ(found, expected) << "pieces of " << piece;
    }
}

// A copy gets the new text, zero-filled, and runs; the template stays as it was.
TEST(ZarvoImage, RetargetsACopy) {
    test::TempDir dir;
    const std::string before = test::readFile(test::launcherBinary());
    ZarvoImage image;
    ASSERT_EQ(image.load(test::launcherBinary()), "");
    ASSERT_EQ(image.setText(R"({"app":"t","args":[],"env":[]})"), "");
    ASSERT_EQ(image.save(dir / "copy", false), "");
    EXPECT_EQ(test::readFile(test::launcherBinary()), before);

    ZarvoImage copy;
    ASSERT_EQ(copy.load(dir / "copy"), "");
    EXPECT_EQ(copy.text(), R"({"app":"t","args":[],"env":[]})");
    EXPECT_EQ(copy.data().app().string(), "t");
    const std::string bytes = test::readFile(dir / "copy");
    EXPECT_EQ(bytes.size(), before.size());
    EXPECT_EQ(bytes.substr(ZarvoImage::findAreas(bytes)[0], 2048), area(copy.text()));
    struct stat info {};
    ASSERT_EQ(stat((dir / "copy").c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"copy"});

    // A re-targeted launcher is itself a template.
    ASSERT_EQ(copy.setText(R"({"app":"u","args":[],"env":[]})"), "");
    ASSERT_EQ(copy.save(dir / "copy", true), "");
    ZarvoImage again;
    ASSERT_EQ(again.load(dir / "copy"), "");
    EXPECT_EQ(again.text(), R"({"app":"u","args":[],"env":[]})");
}

// The text must fit with its zero byte and stay findable.
TEST(ZarvoImage, TextLimits) {
    ZarvoImage image;
    ASSERT_EQ(image.load(test::launcherBinary()), "");
    const std::string prefix = R"({"app":")";
    const auto sized = [&](std::size_t n) {
        return prefix + std::string(n - prefix.size() - 2, 'a') + "\"}";
    };
    EXPECT_EQ(image.setText(sized(2048)), "description is 2048 bytes; the limit is 2047");
    EXPECT_EQ(image.text(), Initial);
    EXPECT_EQ(image.setText(sized(2047)), "");
    EXPECT_EQ(image.text(), sized(2047));
    EXPECT_EQ(image.setText(R"({"args":[],"app":"x","env":[]})"),
              R"(description must begin with {"app": to be found again)");
}

// Files that are not one launcher are named in the error with what was found.
TEST(ZarvoImage, LoadErrors) {
    test::TempDir dir;
    test::writeFile(dir / "none", "no area here");
    // A second area in the mapped data of a launcher from before the area's
    // section, just after its own.
    std::string two = test::withoutAreaSection(test::readFile(test::launcherBinary()));
    const std::size_t at = ZarvoImage::findAreas(two).at(0);
    two.replace(at + 2048, 2048, area(Initial));
    test::writeFile(dir / "two", two);
    ZarvoImage image;
    EXPECT_EQ(image.load(dir / "missing"),
              "cannot open '" + (dir / "missing") + "': No such file or directory");
    EXPECT_EQ(image.load(dir.path()), "cannot read '" + dir.path() + "': not a regular file");
    EXPECT_EQ(image.load(dir / "none"), "'" + (dir / "none") +
                                            "': not an ELF, PE or Mach-O program (is it a "
                                            "launcher?)");
    EXPECT_EQ(image.load(dir / "two"),
              "'" + (dir / "two") +
                  "': found more than one description area, expected exactly one "
                  "(is it a launcher?)");
}

// A failed save leaves the destination as it was and no temporary file behind.
TEST(ZarvoImage, SaveFailuresChangeNothing) {
    test::TempDir dir;
    ZarvoImage image;
    ASSERT_EQ(image.load(test::launcherBinary()), "");
    test::writeFile(dir / "existing", "keep me");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);

    EXPECT_EQ(image.save(dir / "existing", false),
              "cannot create '" + (dir / "existing") + "': File exists");
    EXPECT_EQ(test::readFile(dir / "existing"), "keep me");
    EXPECT_NE(image.save(dir / "sub", true).find("cannot create '" + (dir / "sub") + "'"),
              std::string::npos);
    EXPECT_EQ(
        image.save(dir / "nowhere/x", true).find("cannot write in '" + (dir / "nowhere") + "'"),
        0u);
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"existing", "sub"}));
    EXPECT_TRUE(entries(dir / "sub").empty());
}

// Little-endian 32-bit words, as a Mach-O header holds them.
std::string words(std::initializer_list<std::uint32_t> values) {
    std::string bytes;
    for (std::uint32_t v : values) {
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i) & 0xff);
    }
    return bytes;
}

// A Mach-O file's code signature is seen, whatever else its load commands hold; a header whose
// sizes do not fit is no signed file and no crash; a universal file is refused by name; a
// signature that cannot be renewed makes no template.
TEST(ZarvoImage, MachOHeaders) {
    test::TempDir dir;
    const std::string body = std::string(64, 'x') + area(Initial);
    const auto header = [](std::uint32_t count, std::uint32_t size, const std::string& commands) {
        return words({0xfeedfacf, 0x0100000c, 0, 2, count, size, 0, 0}) + commands;
    };
    // The __TEXT segment, mapping the file's first `bytes` bytes.
    const auto text = [&](std::uint32_t bytes) {
        return words({0x19, 72}) + std::string("__TEXT", 6) + std::string(10, '\0') +
               words({0, 0, 0, 0, 0, 0, bytes, 0}) + std::string(16, '\0');
    };
    const std::string segment = words({0x19, 16, 0, 0});
    const std::string signature = words({0x1d, 16, 0, 0});
    // A file of these commands after the __TEXT segment, which maps it all.
    const auto file = [&](std::uint32_t count, std::uint32_t size, const std::string& commands) {
        const std::uint32_t whole = 32 + 72 + commands.size() + body.size();
        return header(count + 1, size == 0 ? 72 + commands.size() : size, text(whole) + commands) +
               body;
    };
    const std::string notAProgram = "': not an ELF, PE or Mach-O program (is it a launcher?)";
    struct Case {
        std::string bytes;
        bool signedFile;
        std::string error;
    };
    const Case cases[] = {
        {file(2, 0, segment + signature), true, ""},
        {file(1, 0, segment), false, ""},
        {file(2, 0, words({0x19, 0, 0, 0}) + signature), false, ""},     // a command of size 0
        {file(2, 0, words({0x19, 4000, 0, 0}) + signature), false, ""},  // one past the end
        {file(2, 4000, segment + signature), false, notAProgram},        // commands past the end
        {words({0xfeedface, 7, 0, 2, 1, 16, 0, 0}) + signature + body, false,
         notAProgram},  // 32-bit
    };
    for (const Case& c : cases) {
        test::writeFile(dir / "m", c.bytes, 0755);
        ZarvoImage image;
        EXPECT_EQ(image.load(dir / "m"), c.error.empty() ? "" : "'" + (dir / "m") + c.error);
        EXPECT_EQ(image.codeSigned(), c.signedFile);
    }
    // Only the area inside the __TEXT segment's file range counts: an appended one is no decoy.
    const std::string decoy = area(R"({"app":"/other","args":[],"env":[]})");
    const std::string mapped = header(1, 72, text(32 + 72 + body.size()));
    test::writeFile(dir / "text", mapped + body + decoy, 0755);
    ZarvoImage inText;
    ASSERT_EQ(inText.load(dir / "text"), "");
    EXPECT_EQ(inText.text(), Initial);
    test::writeFile(dir / "outside", header(1, 72, text(64)) + body, 0755);
    ZarvoImage outside;
    EXPECT_EQ(outside.load(dir / "outside"),
              "'" + (dir / "outside") +
                  "': found 0 description areas, expected exactly one (is it a launcher?)");

    test::writeFile(dir / "fat", words({0xbebafeca, 2}) + body, 0755);
    ZarvoImage fat;
    EXPECT_EQ(fat.load(dir / "fat"),
              "'" + (dir / "fat") +
                  "': a universal file holds a launcher for each CPU: take one with lipo -thin");

    test::writeFile(dir / "signed", file(2, 0, segment + signature), 0755);
    const test::Run refused = test::zarvogen(
        {"create", "--template", dir / "signed", dir / "l", "/bin/true"}, dir.path(), "/");
    EXPECT_EQ(refused.code(), 1);
    EXPECT_EQ(refused.err, "zarvogen: template \"" + (dir / "signed") +
                               "\" carries a code signature that a new description would break, "
                               "and its code signature is not in the file\n");
    EXPECT_FALSE(test::exists(dir / "l"));
}

}  // namespace
