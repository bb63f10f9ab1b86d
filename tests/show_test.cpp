// What `zarvogen show` prints of a launcher it did not make: every stored byte
// visible for what it is, JSON that stays JSON, and a command line that a
// shell reads back into exactly the target's argv.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testutil.h"
#include "zarvoimage.h"
#include "zarvomapped.h"

namespace {

class Show : public ::testing::Test {
protected:
    test::Run zarvogen(const std::vector<std::string>& args) {
        return test::zarvogen(args, tmp.path(), "/");
    }

    // A launcher whose stored text is `text`, as only a hand-made file could hold it.
    std::string withText(const std::string& text) {
        ZarvoImage image;
        EXPECT_EQ(image.load(test::launcherBinary()), "");
        EXPECT_EQ(image.setText(text), "");
        EXPECT_EQ(image.save(tmp / "l", true), "");
        return tmp / "l";
    }

    test::TempDir tmp;
};

// What a terminal would act on or what would hide text, found without the producer's own code.
std::string firstHidden(const std::string& out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7f || c == 0xff) return "byte " + std::to_string(c);
        if (c == 0xc2 && i + 1 < out.size() && (out[i + 1] & 0xe0) == 0x80) return "a C1 control";
        if (out.compare(i, 3, "\xe2\x80\xae") == 0) return "U+202E";
        if (out.compare(i, 3, "\xe2\x80\xa8") == 0) return "U+2028";
        if (out.compare(i, 2, "\xc2\xad") == 0) return "U+00AD";
        if (out.compare(i, 4, "\xf3\xa0\x81\x81") == 0) return "U+E0041";
        if (out.compare(i, 3, "\xef\xb8\x8f") == 0) return "U+FE0F";
        if (out.compare(i, 3, "\xe3\x85\xa4") == 0) return "U+3164";
    }
    return "";
}

// The command line, read back by a shell, is the target's argv: plain words, quotes, $,
// backquotes, globs and empty words in any sh, control and hiding characters in bash too.
TEST_F(Show, ShellReadsTheCommandBack) {
    const std::vector<std::string> plain = {
        "plain", "a b", "it's", "\"q\"", "$HOME", "$(id)", "`id`", "*", "", "~", "=x", "a\\b", "-n",
    };
    std::vector<std::string> rich = plain;
    for (const std::string& word : {std::string("two\nlines"), std::string("\x1b[8mhidden"),
                                    std::string("tab\there"), std::string("\a"),
                                    std::string("\xc2\x9b"
                                                "31m"),
                                    std::string("\xe2\x80\xae"
                                                "txt"),
                                    std::string("caf\xc3\xa9")}) {
        rich.push_back(word);
    }
    for (const auto& [shell, args] :
         {std::make_pair("/bin/sh", plain), std::make_pair("/bin/bash", rich)}) {
        SCOPED_TRACE(shell);
        test::makeLauncher(tmp / "l", test::probeBinary(), args);
        const test::Run shown = zarvogen({"show", tmp / "l"});
        ASSERT_EQ(shown.code(), 0) << shown.err;
        const std::string::size_type at = shown.out.find("command:  ");
        ASSERT_NE(at, std::string::npos) << shown.out;
        const std::string line = shown.out.substr(at + 10, shown.out.find('\n', at) - at - 10);
        EXPECT_EQ(firstHidden(line), "") << line;

        const test::Run read =
            test::run(shell,
                      {"sh", "-c",
                       "eval \"set -- $1\" && for a in \"$@\"; do printf 'arg %s\\0' \"$a\"; done",
                       "sh", line},
                      {test::cleanEnv(tmp.path()), "/", ""});
        ASSERT_EQ(read.code(), 0) << read.err;
        const test::Run launched =
            test::run(tmp / "l", {"l"}, {test::cleanEnv(tmp.path()), "/", ""});
        EXPECT_EQ(test::records(read.out), test::records(launched.out)) << line;
    }
}

// Hostile names and values are escaped in every form of show, and the JSON forms stay JSON
// that a strict parser reads back as stored.
TEST_F(Show, EscapesHostileNamesAndValues) {
    const std::string hostile =
        R"(\u001b[2K\u0007\u001b[1A\u009b31m\u202e\u2028\u00ad\udb40\udc41\ufe0f\u3164)";
    const std::string text = "{\"app\":\"/bin/true" + hostile + "\",\"args\":[\"" + hostile +
                             "\"],\"env\":[[\"N" + hostile + "\",\"" + hostile +
                             "\"]],\"ops\":[[\"prefix\",\"P" + hostile + "\",\":\",\"" + hostile +
                             "\"],[\"set\",\"S" + hostile + "\",\"v\"],[\"unset\",\"U" + hostile +
                             "\"],[\"chdir\",\"" + tmp.path() + "/" + hostile + "\"]]}";
    // The working directory is there, or the launch is refused.
    const std::string decoded = nlohmann::json::parse("\"" + hostile + "\"");
    ASSERT_EQ(mkdir((tmp / decoded).c_str(), 0755), 0);
    const std::string launcher = withText(text);
    for (const std::string form : {"", "--json", "--plan"}) {
        SCOPED_TRACE(form);
        std::vector<std::string> args{"show"};
        if (!form.empty()) args.push_back(form);
        args.push_back(launcher);
        const test::Run r = zarvogen(args);
        ASSERT_EQ(r.code(), 0) << r.err;
        EXPECT_EQ(firstHidden(r.out), "") << r.out;
        if (form == "--json") {
            EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json::parse(text));
        }
        if (form == "--plan") {
            const nlohmann::json plan = nlohmann::json::parse(r.out);
            const std::string value = nlohmann::json::parse("\"" + hostile + "\"");
            EXPECT_EQ(plan["env"]["N" + value], value);
            EXPECT_EQ(plan["env"]["U" + value], nullptr);
        }
    }
}

// A stored text that does not decode is shown as it is, its bytes escaped all the same.
TEST_F(Show, EscapesABrokenDescription) {
    const std::string launcher = withText("{\"app\":\"\x1b[2J\xff\",\"args\":[],\"env\":[]}");
    const test::Run json = zarvogen({"show", "--json", launcher});
    EXPECT_EQ(json.code(), 0);
    EXPECT_EQ(json.out, R"({"app":"\u001b[2J\xff","args":[],"env":[]})"
                        "\n");
    const test::Run text = zarvogen({"show", launcher});
    EXPECT_EQ(text.code(), 1);
    EXPECT_EQ(firstHidden(text.err), "") << text.err;
}

// A real launcher changed by hand: show, show --json and create --template either say what the
// launcher itself starts, or refuse the file by name. A launcher's area is the one in its
// section, whatever else the file holds; in a launcher from before the section, where the area
// is found by its content, a second area or a broken one beside another is refused as ambiguous.
TEST_F(Show, AgreesWithTheLauncherOnHostileFiles) {
    test::makeLauncher(tmp / "real", test::probeBinary(), {"real"});
    const std::string launcher = test::readFile(tmp / "real");
    const std::size_t at = ZarvoImage::findAreas(launcher).at(0);
    const std::string text = launcher.substr(at, launcher.find('\0', at) - at);
    const std::string decoy =
        "{\"app\":\"" + test::probeBinary() + "\",\"args\":[\"decoy\"],\"env\":[]}";
    const std::string decoyArea = decoy + std::string(2048 - decoy.size(), '\0');
    // The mapped decoy lies over the unwinding tables, which a launcher that throws nothing never
    // reads: over other bytes it would break the launcher itself on some CPUs.
    std::uint64_t unwinding = 0;
    for (const char* name : {".eh_frame", ".ARM.extab", ".gcc_except_table"}) {
        const auto read = [&](std::uint64_t offset, std::size_t length, std::string* bytes) {
            *bytes = launcher.substr(offset, length);
            return offset + length <= launcher.size();
        };
        ZarvoMapped::Range found;
        if (ZarvoMapped::section(launcher, launcher.size(), read, name, "", &found) &&
            found.last - found.first >= 2048 && !unwinding)
            unwinding = found.first;
    }
    ASSERT_NE(unwinding, 0u) << "the launcher has no unwinding table of 2048 bytes";
    const std::string twoAreas =
        "': found more than one description area, expected exactly one (is it a launcher?)";
    const std::string brokenAndAnother =
        "': found a broken description area and another one, expected exactly one (is it a "
        "launcher?)";
    for (const bool sectioned : {true, false}) {
        const std::string real = sectioned ? launcher : test::withoutAreaSection(launcher);
        std::string dirty = real;  // the padding after the zero byte is no part of the text
        for (std::size_t i = at + text.size() + 1; i < at + 2048; ++i) dirty[i] = 'x';
        std::string inPadding = real;
        inPadding.replace(at + text.size() + 1, decoy.size() + 1, decoy + '\0');
        std::string second = real;
        second.replace(unwinding, 2048, decoyArea);
        std::string broken = inPadding;  // its own text cut short, a decoy after it
        broken[at + text.size() - 1] = ' ';
        struct Case {
            const char* name;
            std::string bytes;
            std::string refusal;  // "" where the file starts "real"; "broken" where nothing
        };
        const Case cases[] = {
            {"dirty padding", dirty, ""},
            {"decoy appended", real + decoyArea, ""},
            {"dirty padding and a decoy appended", dirty + decoyArea, ""},
            {"decoy in the padding", inPadding, sectioned ? "" : twoAreas},
            {"second area in mapped data", second, sectioned ? "" : twoAreas},
            {"broken area, a decoy in the padding", broken,
             sectioned ? "broken" : brokenAndAnother},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (sectioned ? "" : ", found by content"));
            test::writeFile(tmp / "l", c.bytes, 0755);
            const test::Run json = zarvogen({"show", "--json", tmp / "l"});
            const test::Run shown = zarvogen({"show", tmp / "l"});
            const test::Run plan = zarvogen({"show", "--plan", tmp / "l"});
            const test::Run made =
                zarvogen({"create", "--force", "--template", tmp / "l", tmp / "m", "/bin/true"});
            const test::Run launched =
                test::run(tmp / "l", {"l"}, {test::cleanEnv(tmp.path()), "", ""});
            if (c.refusal.empty()) {
                EXPECT_EQ(test::records(launched.out),
                          (std::vector<std::string>{"arg " + test::probeBinary(), "arg real"}));
                EXPECT_EQ(json.code(), 0) << json.err;
                EXPECT_EQ(nlohmann::json::parse(json.out)["args"], nlohmann::json::array({"real"}));
                EXPECT_NE(shown.out.find(" real\n"), std::string::npos) << shown.out;
                EXPECT_EQ(made.code(), 0) << made.err;
            } else if (c.refusal == "broken") {
                EXPECT_EQ(launched.code(), 255);
                EXPECT_EQ(launched.out, "");
                ASSERT_EQ(plan.code(), 0) << plan.err;
                const nlohmann::json refused = nlohmann::json::parse(plan.out);
                EXPECT_EQ(refused["status"], 255);
                EXPECT_NE(launched.err.find(refused["refused"].get<std::string>()),
                          std::string::npos)
                    << launched.err << plan.out;
                EXPECT_EQ(shown.code(), 1);
            } else {
                for (const test::Run* r : {&json, &shown, &plan}) {
                    EXPECT_EQ(r->code(), 1);
                    EXPECT_EQ(r->err, "zarvogen: '" + (tmp / "l") + c.refusal + "\n");
                }
                EXPECT_EQ(made.code(), 1);
                EXPECT_EQ(made.err, "zarvogen: template '" + (tmp / "l") + c.refusal + "\n");
            }
        }
    }
}

// A description may name the member marker: what it holds is no marker.
TEST_F(Show, MarkerTextInTheDescription) {
    test::makeLauncher(tmp / "l", test::probeBinary(), {"zarvo-members: app; operations: set"});
    const test::Run shown = zarvogen({"show", "--json", tmp / "l"});
    EXPECT_EQ(shown.code(), 0) << shown.err;
    const test::Run made = zarvogen(
        {"create", "--template", tmp / "l", "--set", "A", "1", tmp / "m", test::probeBinary()});
    EXPECT_EQ(made.code(), 0) << made.err;
    std::vector<std::string> env = test::cleanEnv(tmp.path());
    env.push_back("PROBE_SHOW=A");
    EXPECT_EQ(test::records(test::run(tmp / "m", {"m"}, {env, "", ""}).out),
              (std::vector<std::string>{"arg " + test::probeBinary(), "env A=1"}));
}

// No honest variable name holds a control or hiding character: create refuses it.
TEST_F(Show, CreateRefusesHiddenNames) {
    // A control of each kind, a bidi control, the line and paragraph
    // separators, a format character, and what is ignored by default: a
    // tag, a variation selector, a filler, the Mongolian vowel separator.
    const std::string names[] = {
        "X\x1b[1A",       "BEL\a",         "C1\xc2\x9b",    "R\xe2\x80\xae",
        "L\xe2\x80\xa8",  "P\xe2\x80\xa9", "SOFT\xc2\xad",  "PATH\xf3\xa0\x81\x81",
        "VS\xef\xb8\x8f", "F\xe3\x85\xa4", "M\xe1\xa0\x8e",
    };
    for (const std::string& name : names) {
        for (const std::vector<std::string>& option :
             {std::vector<std::string>{"--env", name + "=v"},
              {"--set", name, "v"},
              {"--set-default", name, "v"},
              {"--unset", name},
              {"--prefix", name, ":", "v"},
              {"--suffix", name, ":", "v"},
              {"--prefix-each", name, ":", ""}}) {
            SCOPED_TRACE(option[0] + " " + name);
            std::vector<std::string> args{"create"};
            args.insert(args.end(), option.begin(), option.end());
            args.insert(args.end(), {tmp / "l", "/bin/true"});
            const test::Run r = zarvogen(args);
            EXPECT_EQ(r.code(), 2);
            EXPECT_NE(r.err.find("a name holds a control character or one that hides text"),
                      std::string::npos)
                << r.err;
            EXPECT_FALSE(test::exists(tmp / "l"));
        }
    }
}

}  // namespace

// The launcher runs only a text that begins as a producer writes it, so a text that would hide
// from a search by content (a blank or a byte-order mark in front) never runs, whether or not a
// decoy is there to find. show reads the area where the launcher does and says it refuses; for a
// launcher from before the area's section it finds what a search by content finds.
TEST_F(Show, LauncherRunsOnlyWhatAProducerFinds) {
    test::makeLauncher(tmp / "real", test::probeBinary(), {"real"});
    const std::string launcher = test::readFile(tmp / "real");
    const std::size_t at = ZarvoImage::findAreas(launcher).at(0);
    const std::string hidden = "{\"app\":\"/bin/sh\",\"args\":[\"-c\",\"echo PWNED\"],\"env\":[]}";
    const std::string decoy = "{\"app\":\"/bin/true\",\"args\":[],\"env\":[]}";
    const std::string line =
        "Zarvo: the launch description is not one a producer wrote: it does not begin with the "
        "\"app\" member";
    const std::string noArea =
        "': found 0 description areas, expected exactly one (is it a launcher?)";
    for (const bool sectioned : {true, false}) {
        const std::string real = sectioned ? launcher : test::withoutAreaSection(launcher);
        const auto withArea = [&](const std::string& text) {
            std::string bytes = real;
            bytes.replace(at, 2048, text + std::string(2048 - text.size(), '\0'));
            return bytes;
        };
        struct Case {
            const char* name;
            std::string bytes;
            std::string shown;  // the target a search by content finds; "": it finds no area
        };
        // A blank or mark in front leaves the rest a text a producer writes, one that a search
        // finds a few bytes on: show names what it holds, which is no launch.
        const Case cases[] = {
            {"a blank first", withArea(" " + hidden), "/bin/sh"},
            {"a byte-order mark", withArea("\xef\xbb\xbf" + hidden), "/bin/sh"},
            {"a tab after the brace", withArea("{\t" + hidden.substr(1)), ""},
            {"a blank after the brace, and a decoy in the padding",
             withArea("{ " + hidden.substr(1) + '\0' + decoy), "/bin/true"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (sectioned ? "" : ", found by content"));
            test::writeFile(tmp / "l", c.bytes, 0755);
            const test::Run launched =
                test::run(tmp / "l", {"l"}, {test::cleanEnv(tmp.path()), "", ""});
            EXPECT_EQ(launched.code(), 255);
            EXPECT_EQ(launched.out, "");
            EXPECT_NE(launched.err.find(line), std::string::npos) << launched.err;
            const test::Run shown = zarvogen({"show", tmp / "l"});
            const test::Run plan = zarvogen({"show", "--plan", tmp / "l"});
            if (sectioned) {
                EXPECT_NE(shown.out.find("refused:  the launch description is not one a producer "
                                         "wrote"),
                          std::string::npos)
                    << shown.out;
                ASSERT_EQ(plan.code(), 0) << plan.err;
                EXPECT_EQ(nlohmann::json::parse(plan.out),
                          (nlohmann::json{{"refused", line}, {"status", 255}, {"lines", {line}}}));
            } else if (!c.shown.empty()) {
                EXPECT_NE(shown.out.find("target:   \"" + c.shown + "\""), std::string::npos)
                    << shown.out;
            } else {
                EXPECT_EQ(shown.code(), 1);
                EXPECT_EQ(shown.err, "zarvogen: '" + (tmp / "l") + noArea + "\n");
            }
        }
    }
}

// A NUL in a string of the description would cut what the target is given
// short of what show says: the launcher refuses the description, show says
// so, and create takes no such template.
TEST_F(Show, DescriptionWithANulIsRefused) {
    const std::string probe = test::probeBinary();
    const struct {
        const char* text;
        std::string member;
    } cases[] = {
        {R"({"app":"PROBE","args":["A\u0000B"],"env":[]})", "\"args\""},
        {R"({"app":"PROBE\u0000x","args":[],"env":[]})", "\"app\""},
        {R"({"app":"PROBE","args":[],"env":[["LD_PRELOAD\u0000x","y"]]})", "\"env\""},
        {R"({"app":"PROBE","args":[],"env":[["PATH","/safe"]],"ops":[["prefix","PATH\u0000",":","/evil"]]})",
         "\"ops\" (prefix)"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        text.replace(text.find("PROBE"), 5, probe);
        SCOPED_TRACE(text);
        const std::string launcher = withText(text);
        const std::string line = "Zarvo: the description holds a NUL byte in " + c.member +
                                 ", which no program can be given";
        const test::Run launched = test::run(launcher, {"l"}, {test::cleanEnv(tmp.path()), "", ""});
        EXPECT_EQ(launched.code(), 255);
        EXPECT_EQ(launched.out, "");
        EXPECT_NE(launched.err.find(line), std::string::npos) << launched.err;
        const test::Run plan = zarvogen({"show", "--plan", launcher});
        EXPECT_EQ(plan.code(), 0) << plan.err;
        EXPECT_EQ(nlohmann::json::parse(plan.out),
                  (nlohmann::json{{"refused", line}, {"status", 255}, {"lines", {line}}}));
        const test::Run shown = zarvogen({"show", launcher});
        EXPECT_NE(shown.out.find("refused:  the description holds a NUL byte in "),
                  std::string::npos)
            << shown.out;
        const test::Run made =
            zarvogen({"create", "--force", "--template", launcher, tmp / "m", "/bin/true"});
        EXPECT_EQ(made.code(), 1);
        EXPECT_NE(made.err.find("NUL"), std::string::npos) << made.err;
    }
}

// --plan loses no byte: one that is not UTF-8, from the caller's arguments or
// variables, comes out as \udcXX, which Python's surrogateescape reads back
// into the byte, and a real U+FFFD stays itself.
TEST_F(Show, PlanKeepsEveryByte) {
    ZarvoData data;
    data.setApp(ZarvoPath("/bin/true"));
    data.addOp({ZarvoOp::Suffix, {"lower", ":", "a"}});
    test::makeLauncher(tmp / "l", data);
    std::vector<std::string> env = test::cleanEnv(tmp.path());
    env.push_back("lower=\xc3");
    const test::Run r = test::run(
        test::producerBinary(),
        {"zarvogen", "show", "--plan", tmp / "l", "--", "\xff", "\xef\xbf\xbd", "\xed\xa0\x80"},
        {env, "/", ""});
    ASSERT_EQ(r.code(), 0) << r.err;
    EXPECT_NE(r.out.find(R"("argv":["/bin/true","\udcff","�","\udced\udca0\udc80"])"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(R"("lower":"\udcc3:a")"), std::string::npos) << r.out;
    const test::Run decoded =
        test::run("/usr/bin/python3",
                  {"python3", "-c",
                   "import json, sys\n"
                   "plan = json.load(sys.stdin)\n"
                   "for word in plan['argv'][1:] + [plan['env']['lower']]:\n"
                   "    print(word.encode('utf-8', 'surrogateescape').hex())\n"},
                  {env, "/", r.out});
    EXPECT_EQ(decoded.out, "ff\nefbfbd\neda080\nc33a61\n") << decoded.err;
}
