#include "zarvodata.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testutil.h"
#include "zarvodecode.h"

namespace {

using Json = nlohmann::json;

// A payload as it stands in a launcher: the text and its zero byte.
std::vector<char> payload(const std::string& text) {
    std::vector<char> bytes(text.begin(), text.end());
    bytes.push_back('\0');
    return bytes;
}

// One text that must not decode, and the exception it must raise.
struct Failure {
    std::string text;
    std::string kind;
    int id;
    std::string message;  // the end of what()
};

// The exception arrives as a reference to its base class, so only a dynamic cast tells the kinds
// apart. A kind not listed becomes "other", which matches no case and so shows up as a failure.
std::string kindOf(const Json::exception& e) {
    if (dynamic_cast<const Json::parse_error*>(&e)) return "parse_error";
    if (dynamic_cast<const Json::type_error*>(&e)) return "type_error";
    if (dynamic_cast<const Json::out_of_range*>(&e)) return "out_of_range";
    return "other";
}

bool endsWith(const std::string& text, const std::string& end) {
    // The size test must come first: with a longer end the subtraction would wrap around and
    // compare() would throw. An empty end matches every text, which is how the parse_error cases
    // leave their message unchecked.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Each fault is reported by the JSON library, and the first member in the order app, args, env
// decides.
TEST(ZarvoDataDecode, Failures) {
    // Two good members without braces, so that a case can add its own "env". Closed at once, as in
    // "{" + ok + "}", it is an object whose missing "env" reads as null.
    const std::string ok = R"("app":"a","args":[])";
    // A JSON null fares like {}: the library's operator[] turns it into an object, so the fault is
    // the missing "app" (302), while a string or an array is refused at the lookup itself (305).
    // Where "app" is 1 and "args" is {}, the error speaks of a string, which shows that "app" was
    // looked at first. A pair that is too short fails by index: [] at 0, ["K"] at 1.
    const Failure cases[] = {
        {"", "parse_error", 101, ""},
        {"{", "parse_error", 101, ""},
        {R"({"app":"a","args":[],"env":[]} x)", "parse_error", 101, ""},
        {"{\"app\":\"\xff\",\"args\":[],\"env\":[]}", "parse_error", 101, ""},
        {"{\"app\":\"a\tb\",\"args\":[],\"env\":[]}", "parse_error", 101, ""},
        {R"("str")", "type_error", 305, "cannot use operator[] with a string argument with string"},
        {"[]", "type_error", 305, "cannot use operator[] with a string argument with array"},
        {"null", "type_error", 302, "type must be string, but is null"},
        {"{}", "type_error", 302, "type must be string, but is null"},
        {R"({"args":[]})", "type_error", 302, "type must be string, but is null"},
        {R"({"app":1,"args":{},"env":[]})", "type_error", 302,
         "type must be string, but is number"},
        {R"({"app":"a"})", "type_error", 302, "type must be array, but is null"},
        {R"({"app":"a","args":{},"env":[]})", "type_error", 302,
         "type must be array, but is object"},
        {R"({"app":"a","args":[1],"env":[]})", "type_error", 302,
         "type must be string, but is number"},
        {"{" + ok + "}", "type_error", 302, "type must be array, but is null"},
        {"{" + ok + R"(,"env":{}})", "type_error", 302, "type must be array, but is object"},
        {"{" + ok + R"(,"env":[1]})", "type_error", 302, "type must be array, but is number"},
        {"{" + ok + R"(,"env":[[]]})", "out_of_range", 401, "array index 0 is out of range"},
        {"{" + ok + R"(,"env":[["K"]]})", "out_of_range", 401, "array index 1 is out of range"},
        {"{" + ok + R"(,"env":[[1]]})", "type_error", 302, "type must be string, but is number"},
        {"{" + ok + R"(,"env":[["K",true]]})", "type_error", 302,
         "type must be string, but is boolean"},
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE("payload " + c.text);
        try {
            // This must throw; the line after it runs only if the text decoded. That failure is
            // not fatal, so the remaining cases still run.
            ZarvoData data(payload(c.text));
            ADD_FAILURE() << "decoded";
        } catch (const Json::exception& e) {
            EXPECT_EQ(kindOf(e), c.kind);
            EXPECT_EQ(e.id, c.id);
            EXPECT_TRUE(endsWith(e.what(), c.message)) << e.what();
        }
    }
}

// No zero byte means the text may be cut off: it never decodes, and nothing past the copy is read.
TEST(ZarvoDataDecode, NeedsItsZeroByte) {
    EXPECT_THROW(ZarvoData(std::vector<char>()), Json::parse_error);
    const std::string valid = R"({"app":"a","args":[],"env":[]})";
    // Blanks after a JSON value are legal, so the text is well formed over the whole area and only
    // the lack of a zero byte can make it fail.
    std::vector<char> area(2048, ' ');
    std::copy(valid.begin(), valid.end(), area.begin());
    // The braces matter: as a statement, ZarvoData(area) would declare a new, empty variable
    // called area, and nothing would be decoded or thrown.
    EXPECT_THROW(ZarvoData{area}, Json::parse_error);
    area.back() = '\0';
    EXPECT_EQ(ZarvoData(area).app().string(), "a");
}

// What the decoder accepts, and how it reads it.
TEST(ZarvoDataDecode, Accepted) {
    // Bytes after the zero byte are ignored. Read as part of the text, this junk would be a parse
    // error.
    std::vector<char> trailing = payload(R"({"app":"a","args":["x"],"env":[]})");
    const std::string junk = "junk{\"app\":1}";
    trailing.insert(trailing.end(), junk.begin(), junk.end());
    EXPECT_EQ(ZarvoData(trailing).args(), std::vector<std::string>{"x"});

    // A third string in a pair and an unknown member are both passed over without an error.
    const ZarvoData extra(payload(R"({"app":"a","args":[],"env":[["K","V","W"]],"more":5})"));
    EXPECT_EQ(extra.env(), (ZarvoData::EnvList{{"K", "V"}}));

    // Of two members with the same name, the later one wins.
    const ZarvoData twice(payload(R"({"app":"first","app":"second","args":[],"env":[]})"));
    EXPECT_EQ(twice.app().string(), "second");

    const ZarvoData bom(payload("\xEF\xBB\xBF{\"app\":\"a\",\"args\":[],\"env\":[]}"));
    EXPECT_EQ(bom.app().string(), "a");

    const ZarvoData escapes(
        payload(R"({"app":"\u00e9\ud83d\ude00","args":["a\u0000b","\/\"\\"],"env":[]})"));
    EXPECT_EQ(escapes.app().string(), "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(escapes.args(), (std::vector<std::string>{std::string("a\0b", 3), "/\"\\"}));

    // The environment is a list, not a map: a repeated name keeps both entries, in order.
    const ZarvoData duplicates(payload(R"({"app":"a","args":[],"env":[["K","1"],["K","2"]]})"));
    EXPECT_EQ(duplicates.env(), (ZarvoData::EnvList{{"K", "1"}, {"K", "2"}}));
}

// Compares five parts of a description. A part added to ZarvoData must be added here too, or the
// two readers could differ in it unnoticed.
bool sameDescription(const ZarvoData& a, const ZarvoData& b) {
    return a.app() == b.app() && a.args() == b.args() && a.env() == b.env() && a.ops() == b.ops() &&
           a.exec() == b.exec();
}

// The quick reading takes every text a producer writes and reads it as the document does; what
// it leaves (a member named twice, a pair of three strings, anything malformed) is the
// document's, exceptions and all.
TEST(ZarvoDecode, QuickReadingAgreesWithTheDocument) {
    // Fills every part that sameDescription compares, with operations both with and without
    // arguments and with strings that need escaping.
    ZarvoData rich;
    rich.setApp(ZarvoPath("../bin/t \u00e9"));
    rich.setArgs({"", "a b", std::string("n\0ul", 4), "\"q\""});
    rich.setEnv({{"A", "1"}, {"A", "2"}});
    rich.setOps({{ZarvoOp::Prefix, {"PATH", ":", "${ZARVO_DIR}"}},
                 {ZarvoOp::Add, {"x", "y"}},
                 {ZarvoOp::Argv0Inherit, {}},
                 {ZarvoOp::Subreaper, {}}});
    rich.setExec(true);
    // The flag tells whether the quick reader takes the text, not whether the text is valid: the
    // repeated "app" and the pair of three strings are refused here, though the full decoder
    // accepts both. A name repeated inside "env", as in the first case, is no reason to refuse.
    const std::pair<std::string, bool> cases[] = {
        {rich.toJson(), true},
        {R"({"app":"../create-dmg/create-dmg","args":[],"env":[]})", true},
        {"\xEF\xBB\xBF{\"app\":\"a\",\"args\":[],\"env\":[]} \n", true},
        {R"({"more":{"k":[1,{"a":null}],"l":true},"app":"a","args":[],"env":[],"exec":false})",
         true},
        {R"({"app":"first","app":"second","args":[],"env":[]})", false},
        {R"({"app":"a","args":[],"env":[["K","V","W"]]})", false},
        {R"({"app":"a","args":[],"env":[],"ops":[["set","N"]]})", false},
        {R"({"app":"a","args":[],"env":[],"ops":[["nope"]]})", false},
        {R"({"app":"a","args":[],"env":[],"exec":1})", false},
        {R"({"app":"a","args":[],"env":[],"ops":null})", false},
        {R"({"app":"a","args":[]})", false},
        {R"({"app":1,"args":[],"env":[]})", false},
        {"null", false},
        {"[]", false},
        {R"({"app":"a","args":[],"env":[]} x)", false},
        {"{\"app\":\"\xff\",\"args\":[],\"env\":[]}", false},
    };
    for (const auto& [text, taken] : cases) {
        SCOPED_TRACE(text);
        ZarvoData quick;
        ASSERT_EQ(ZarvoDecode::quick(text, &quick), taken);
        // After a refusal the contents of the object are not looked at.
        if (!taken) continue;
        ZarvoData document;
        ZarvoDecode::document(text, &document);
        EXPECT_TRUE(sameDescription(quick, document));
    }
}

// The check without exceptions takes exactly what the document reading takes: the last of
// a name counts, a pair's items after two are ignored, an operation's entry must be what it
// takes, and whatever else a text holds is skipped.
TEST(ZarvoDecode, CheckAgreesWithTheDocument) {
    const std::string cases[] = {
        R"({"app":"a","args":[],"env":[]})",
        "\xEF\xBB\xBF{\"app\":\"a\",\"args\":[],\"env\":[]} \n",
        R"({"app":1,"app":"a","args":[],"env":[]})",
        R"({"app":"a","app":1,"args":[],"env":[]})",
        R"({"app":"a","args":["x",""],"env":[["K","V",{"x":[1]},null]]})",
        R"({"app":"a","args":[["x"]],"env":[]})",
        R"({"app":"a","args":[{}],"env":[]})",
        R"({"app":"a","args":[],"env":[["K"]]})",
        R"({"app":"a","args":[],"env":[["K",1]]})",
        R"({"app":"a","args":[],"env":[[["K"],"V"]]})",
        R"({"app":"a","args":[],"env":["K"]})",
        R"({"app":"a","args":[],"env":{}})",
        R"({"app":"a","args":{},"env":[]})",
        R"({"app":{},"args":[],"env":[]})",
        R"({"app":["a"],"args":[],"env":[]})",
        R"({"app":"a","args":[],"env":[],"ops":[["set","N","V"],["argv0-inherit"]]})",
        R"({"app":"a","args":[],"env":[],"ops":[["set","N"]]})",
        R"({"app":"a","args":[],"env":[],"ops":[["set","N",["V"]]]})",
        R"({"app":"a","args":[],"env":[],"ops":[["nope"]]})",
        R"({"app":"a","args":[],"env":[],"ops":[[]]})",
        R"({"app":"a","args":[],"env":[],"ops":[[1]]})",
        R"({"app":"a","args":[],"env":[],"ops":["set"]})",
        R"({"app":"a","args":[],"env":[],"ops":null})",
        R"({"app":"a","args":[],"env":[],"ops":[],"ops":1})",
        R"({"app":"a","args":[],"env":[],"exec":true})",
        R"({"app":"a","args":[],"env":[],"exec":1})",
        R"({"other":{"app":1,"args":[[2]]},"app":"a","args":[],"env":[]})",
        R"({"app":"a","args":[]})",
        R"({"app":"a","args":[],"env":[]} x)",
        R"({"app":"a","args":[],"env":[],"n":1e999})",
        R"({"\u0061pp":"a","\u0061rgs":[],"env":[]})",
        "{\"app\":\"\\ud800\",\"args\":[],\"env\":[]}",
        "{\"app\":\"\xff\",\"args\":[],\"env\":[]}",
        "null",
        "[]",
        "\"a\"",
        "",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        ZarvoData document;
        bool read = true;
        try {
            ZarvoDecode::document(text, &document);
        } catch (const nlohmann::json::exception&) {
            read = false;
        }
        EXPECT_EQ(ZarvoDecode::valid(text), read);
    }
}

// The encoder writes compact JSON in the order app, args, env.
TEST(ZarvoDataEncode, ExactText) {
    ZarvoData data;
    data.setApp(ZarvoPath("bin/tool"));
    data.setArgs({"-v"});
    // addArg appends to the list that setArgs put in place, giving "-v" and then "a b".
    data.addArg("a b");
    data.addEnvVar({"LANG", "C"});
    EXPECT_EQ(data.toJson(), R"({"app":"bin/tool","args":["-v","a b"],"env":[["LANG","C"]]})");

    EXPECT_EQ(ZarvoData().toJson(), R"({"app":"","args":[],"env":[]})");

    ZarvoData escapes;
    escapes.setApp(ZarvoPath(std::string("\"\\/\x7f\b\t\n\f\r\x01\x1f\0", 12) + "\xC3\xA9"));
    EXPECT_EQ(escapes.toJson(),
              "{\"app\":\"\\\"\\\\/\x7f\\b\\t\\n\\f\\r\\u0001\\u001f\\u0000\xC3\xA9\",\"args\":[],"
              "\"env\":[]}");
}

// Text that is not UTF-8 cannot be stored.
TEST(ZarvoDataEncode, RefusesInvalidUtf8) {
    const std::string bad = "\xff";
    // One object for each place a string can sit, so that none hides another. The setters take the
    // bad byte; the library's error 316 comes only from toJson().
    ZarvoData app, arg, name, value;
    app.setApp(ZarvoPath(bad));
    arg.addArg(bad);
    name.addEnvVar({bad, "v"});
    value.addEnvVar({"n", bad});
    for (const ZarvoData* data : {&app, &arg, &name, &value}) {
        try {
            data->toJson();
            ADD_FAILURE() << "encoded";
        } catch (const Json::type_error& e) {
            EXPECT_EQ(e.id, 316);
        }
    }
}

// Whatever is encoded decodes back equal: order, duplicates, empty strings and awkward bytes.
TEST(ZarvoDataEncode, RoundTrip) {
    ZarvoData data;
    data.setApp(ZarvoPath("../x y/\"tool\"\\"));
    data.setArgs({"", " ", "a\"b", "c\\", "\t\n", "\xE2\x82\xAC", std::string("n\0ul", 4)});
    data.setEnv({{"A", "1"}, {"B", ""}, {"A", "2 3"}});
    const ZarvoData back(payload(data.toJson()));
    EXPECT_EQ(back.app(), data.app());
    EXPECT_EQ(back.args(), data.args());
    EXPECT_EQ(back.env(), data.env());
}

// Operations are written in order after "env", only when there are some, and read back equal.
TEST(ZarvoDataEncode, Operations) {
    ZarvoData data;
    data.setApp(ZarvoPath("t"));
    data.addOp({ZarvoOp::Prefix, {"PATH", ":", "${ZARVO_DIR}/bin"}});
    data.addOp({ZarvoOp::Unset, {"X"}});
    data.addOp({ZarvoOp::Append, {"a", "b"}});
    const std::string text = data.toJson();
    EXPECT_EQ(text,
              R"({"app":"t","args":[],"env":[],"ops":[["prefix","PATH",":","${ZARVO_DIR}/bin"],)"
              R"(["unset","X"],["append","a","b"]]})");
    EXPECT_EQ(ZarvoData(payload(text)).ops(), data.ops());
    // An empty "ops" list is accepted when read, though the encoder leaves the member out when
    // there are no operations.
    EXPECT_TRUE(ZarvoData(payload(R"({"app":"t","args":[],"env":[],"ops":[]})")).ops().empty());
}

// ${ZARVO_DIR} and $$ are all that is expanded; the directory is asked for only when needed.
TEST(ZarvoDataExpand, Texts) {
    // Reading goes from left to right: in $${ZARVO_DIR} the $$ is used up first and gives $, and
    // the rest is plain text. A lone $ or an unclosed reference stays as written.
    const std::pair<std::string, std::string> cases[] = {
        {"${ZARVO_DIR}/x", "/d/x"},
        {"$$", "$"},
        {"$$$$", "$$"},
        {"$HOME", "$HOME"},
        {"${ZARVO_DIR", "${ZARVO_DIR"},
        {"$${ZARVO_DIR}", "${ZARVO_DIR}"},
        {"", ""},
        {"a${ZARVO_DIR}${ZARVO_DIR}", "a/d/d"},
    };
    for (const auto& [text, expanded] : cases) {
        int asked = 0;
        EXPECT_EQ(ZarvoData::expand(text, [&] { return ++asked, std::string("/d"); }), expanded)
            << text;
        // Checks only whether the directory was asked for, not how often, since one case refers to
        // it twice. The condition suits texts that hold either the reference or its escaped form,
        // not both.
        EXPECT_EQ(asked > 0, text.find("${ZARVO_DIR}") != std::string::npos &&
                                 text.find("$${ZARVO_DIR}") == std::string::npos)
            << text;
    }
}

// Relative targets are joined to the running executable's directory, unchanged otherwise.
// A checked prefix or suffix adds VALUE once and no empty element; the
// unchecked forms write it as given.
TEST(ZarvoOpAffixed, Values) {
    using Op = ZarvoOp;
    struct Case {
        Op::Kind kind;
        std::string old, separator, value;
        // No value means that the operation refuses its input.
        std::optional<std::string> result;
    };
    // A checked prefix moves the first match to the front and leaves later ones: b:a:c:a loses its
    // first a, leaving b:c:a, and becomes a:b:c:a. A suffix moves the last match: a:b:a:c becomes
    // a:b:c:a. An empty old value gets no separator. Refused are an empty separator, an empty
    // value, and a value with the separator at either end or doubled inside; a:b passes with ::
    // because a single colon does not separate there.
    const Case cases[] = {
        {Op::Prefix, "", ":", "a", "a"},
        {Op::Prefix, "b", ":", "a", "a:b"},
        {Op::Suffix, "b", ":", "a", "b:a"},
        {Op::Prefix, "/usr/bin:/usr/local/bin", ":", "/usr/local/bin", "/usr/local/bin:/usr/bin"},
        {Op::Prefix, "a:b:a", ":", "a", "a:b:a"},  // at the front already: unchanged
        {Op::Prefix, "b:a:c:a", ":", "a", "a:b:c:a"},
        {Op::Suffix, "a:b:a:c", ":", "a", "a:b:c:a"},
        {Op::Suffix, "b:a", ":", "a", "b:a"},
        {Op::Prefix, "xa:ax:a", ":", "a", "a:xa:ax"},    // only whole elements count
        {Op::Prefix, "x:a:b:y", ":", "a:b", "a:b:x:y"},  // one unit, though it holds SEP
        {Op::Suffix, "a::b::c", "::", "a", "b::c::a"},
        {Op::Prefix, "x", ":", "", std::nullopt},
        {Op::Prefix, "x", ":", ":a", std::nullopt},
        {Op::Suffix, "x", ":", "a:", std::nullopt},
        {Op::Prefix, "x", ":", "a::b", std::nullopt},
        {Op::Prefix, "x", "", "a", std::nullopt},
        {Op::Prefix, "x", "::", "a:b", "a:b::x"},
        {Op::PrefixUnchecked, "old", ";", "/a/?.lua;;", "/a/?.lua;;;old"},
        {Op::PrefixUnchecked, "a:b", ":", "a", "a:a:b"},
        {Op::SuffixUnchecked, "", ":", "", ""},
        {Op::SuffixUnchecked, "x", "", "y", "xy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Op::affixed(c.kind, c.old, c.separator, c.value), c.result)
            << Op::name(c.kind) << " " << c.old << " " << c.separator << " " << c.value;
    }
}

TEST(ZarvoDataResolve, AgainstOwnDirectory) {
    const std::string dir = test::ownDirectory();
    // The join is purely textual: dots are kept, and an empty target gives the directory with a
    // slash. Collapsing a/.. could name a different file if a were a symbolic link.
    const std::pair<std::string, std::string> cases[] = {
        {"/usr/bin/env", "/usr/bin/env"}, {"tool", dir + "/tool"},
        {"../x/x", dir + "/../x/x"},      {"", dir + "/"},
        {"./a/../b", dir + "/./a/../b"},
    };
    for (const auto& [stored, resolved] : cases) {
        ZarvoData data;
        data.setApp(ZarvoPath(stored));
        EXPECT_EQ(data.appAbs().string(), resolved) << stored;
        // A path passed in must resolve by the same rule as the stored target.
        EXPECT_EQ(data.makeAbsouteCommand(ZarvoPath(stored)).string(), resolved) << stored;
    }
}

// The rule the launch plan follows for a launcher of either system, whichever
// system the producer runs on: only a relative path asks for the directory.
TEST(ZarvoDataResolve, BySystemsRules) {
    struct Case {
        bool windows;
        const char* stored;
        const char* resolved;
    } const cases[] = {
        {false, "/usr/bin/env", "/usr/bin/env"}, {false, "tool", "D/tool"},
        {false, "C:\\t.exe", "D/C:\\t.exe"},     {false, "\\\\host\\t", "D/\\\\host\\t"},
        {true, "C:\\t.exe", "C:\\t.exe"},        {true, "\\\\host\\share\\t", "\\\\host\\share\\t"},
        {true, "..\\t.exe", "D/..\\t.exe"},      {true, "t.exe", "D/t.exe"},
    };
    for (const Case& c : cases) {
        int asked = 0;
        const ZarvoPath resolved =
            ZarvoData::makeAbsouteCommand(ZarvoPath(c.stored), c.windows, [&] {
                ++asked;
                return ZarvoPath("D");
            });
        EXPECT_EQ(resolved.string(), c.resolved) << c.stored << (c.windows ? " (Windows)" : "");
        EXPECT_EQ(asked, resolved.string() == c.stored ? 0 : 1) << c.stored;
    }
}

}  // namespace
