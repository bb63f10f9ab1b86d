// The launch plan against what the launcher really does: for each
// description, `zarvogen show --plan` under the caller's environment must
// predict exactly what a probe target is given.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>

#include "testutil.h"
#include "zarvoimage.h"
#include "zarvoops.h"

namespace {

struct Case {
    const char* name;
    std::string app;  // relative: beside the launcher
    std::vector<std::string> args;
    ZarvoData::EnvList env;
    std::vector<ZarvoOp> ops;
    std::vector<std::string> caller;           // the caller's own variables, NAME=VALUE
    std::vector<std::string> callerArgs;       // given to the launcher
    std::vector<std::string> duplicates = {};  // second entries of the caller's names, at the end
};

// Resolves links and dots so that two spellings of one file compare equal. A path that does not
// resolve gives a text in parentheses, which shows up as a plain mismatch in the expected records.
std::string realPath(const std::string& path) {
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) ? real : "(" + path + " not found)";
}

class Plan : public ::testing::Test {
protected:
    // The probe is copied one level above bin, where the launcher goes, so that a relative target
    // has something to find. EXPECT and not ASSERT, because ASSERT returns from its function,
    // which a constructor does not allow.
    Plan() {
        EXPECT_EQ(mkdir((tmp / "bin").c_str(), 0755), 0);
        test::writeFile(tmp / "probe", test::readFile(test::probeBinary()), 0755);
    }

    std::vector<std::string> environment(const Case& c, const std::string& shown) const {
        // A caller's variable takes the place of the clean one of its name: an
        // environment holds each name once, or which one counts is the C
        // library's (or an emulator's) choice.
        std::vector<std::string> env = test::cleanEnv(tmp.path());
        for (const std::string& assignment : c.caller) {
            const std::string name = assignment.substr(0, assignment.find('=') + 1);
            const auto same = [&](const std::string& e) {
                return e.compare(0, name.size(), name) == 0;
            };
            env.erase(std::remove_if(env.begin(), env.end(), same), env.end());
            env.push_back(assignment);
        }
        env.insert(env.end(), c.duplicates.begin(), c.duplicates.end());
        if (!shown.empty()) env.push_back("PROBE_SHOW=" + shown);
        env.push_back("PROBE_CWD=1");
        env.push_back("PROBE_EXE=1");
        return env;
    }

    test::TempDir tmp;
};

// For a dozen descriptions, every field of the plan is what the target receives, in both modes.
TEST_F(Plan, PredictsTheLaunch) {
    using Op = ZarvoOp;
    // Found from the launcher's directory: tmp/bin/l leads to tmp/probe.
    const std::string probe = "../probe";
    // These are inputs only. What to expect is taken from show's plan, so a case checks that the
    // plan and the launch agree and does not itself say what a value must be.
    const Case cases[] = {
        {"env in order", probe, {"-x"}, {{"A", "1"}, {"B", "b"}, {"A", "2"}}, {}, {"A=caller"}, {}},
        {"prefix over the description's env",
         probe,
         {},
         {{"FOO", "fromenv"}},
         {{Op::Prefix, {"FOO", ":", "pre"}}},
         {"FOO=callers"},
         {}},
        {"suffix after unset",
         probe,
         {},
         {},
         {{Op::Unset, {"BAR"}}, {Op::Suffix, {"BAR", ":", "suf"}}},
         {"BAR=cb"},
         {}},
        {"defaults",
         probe,
         {},
         {},
         {{Op::Default, {"D", "d"}}, {Op::Default, {"E", "e"}}, {Op::Default, {"F", "f"}}},
         {"E=x", "F="},
         {}},
        {"prefixes and suffixes stack",
         probe,
         {},
         {},
         {{Op::Prefix, {"V", ":", "a"}},
          {Op::Prefix, {"V", ":", "b"}},
          {Op::Suffix, {"V", ";", "c"}},
          {Op::Prefix, {"W", ":", "w"}}},
         {"V=x"},
         {}},
        {"set, unset, default",
         probe,
         {},
         {{"S", "env"}},
         {{Op::Set, {"S", "set"}}, {Op::Unset, {"S"}}, {Op::Default, {"S", "again"}}},
         {},
         {}},
        {"the launcher's directory and $$",
         probe,
         {},
         {},
         {{Op::Set, {"DIR", "${ZARVO_DIR}/x $$HOME $${ZARVO_DIR}"}},
          {Op::Prefix, {"PATH", ":", "${ZARVO_DIR}/../libexec"}}},
         {},
         {}},
        {"names the system refuses",
         probe,
         {},
         {{"", "x"}, {"A=B", "y"}, {"OK", "1"}},
         {{Op::Set, {"C=D", "z"}}, {Op::Unset, {""}}},
         {},
         {}},
        {"argument order",
         probe,
         {"lead", ""},
         {},
         {{Op::Add, {"added", "${ZARVO_DIR}"}}, {Op::Append, {"end", "$$"}}},
         {},
         {"a b", "", "-c"}},
        {"argv0", probe, {}, {}, {{Op::Argv0, {"${ZARVO_DIR}/tool"}}}, {}, {"x"}},
        {"relative working directory",
         probe,
         {},
         {},
         {{Op::Chdir, {".."}}, {Op::Chdir, {"${ZARVO_DIR}/../bin"}}},
         {},
         {}},
        {"absolute target and directory", tmp / "probe", {}, {}, {{Op::Chdir, {"/"}}}, {}, {}},
        {"an element already there moves, none is added twice",
         probe,
         {},
         {},
         {{Op::Prefix, {"V", ":", "/usr/local/bin"}},
          {Op::Suffix, {"W", "::", "a"}},
          {Op::Prefix, {"X", ":", "${ZARVO_DIR}"}}},
         {"V=/usr/bin:/usr/local/bin", "W=a::b", "X=" + tmp / "bin"},
         {}},
        {"what would add an empty element is left out",
         probe,
         {},
         {},
         {{Op::Prefix, {"V", ":", ""}},
          {Op::Suffix, {"V", ":", "a:"}},
          {Op::Prefix, {"W", "", "w"}}},
         {"V=x"},
         {}},
        {"unchecked affixes as given",
         probe,
         {},
         {},
         {{Op::PrefixUnchecked, {"L", ";", "/a/?.lua;;"}}, {Op::SuffixUnchecked, {"V", ":", "x"}}},
         {"L=old", "V=x"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZarvoData data;
        data.setApp(ZarvoPath(c.app));
        data.setArgs(c.args);
        data.setEnv(c.env);
        for (const ZarvoOp& op : c.ops) data.addOp(op);
        const std::string launcher = tmp / "bin/l";
        test::makeLauncher(launcher, data);

        // The "--" keeps the caller's arguments apart from show's own options; one case passes
        // "-c", which could otherwise be read as one.
        std::vector<std::string> argv{"zarvogen", "show", "--plan", launcher, "--"};
        argv.insert(argv.end(), c.callerArgs.begin(), c.callerArgs.end());
        const test::Run shown =
            test::run(test::producerBinary(), argv, {environment(c, ""), tmp.path(), ""});
        ASSERT_EQ(shown.code(), 0) << shown.err;
        const nlohmann::json plan = nlohmann::json::parse(shown.out);

        // Holds the records in the order the probe must write them: arguments, variables,
        // directory, executable. The whole vectors are compared, so a missing, extra or misplaced
        // record fails.
        std::vector<std::string> expected;
        std::string names;
        for (const std::string arg : plan["argv"]) expected.push_back("arg " + arg);
        // One loop fills both the names to ask for and the records to expect, which keeps their
        // order the same. The JSON library sorts the keys: A=2 and B=b give "A,B" and then "env
        // A=2", "env B=b". A null means that the target must not have the variable.
        for (const auto& [name, value] : plan["env"].items()) {
            names += (names.empty() ? "" : ",") + name;
            expected.push_back("env " + name +
                               (value.is_null() ? " unset" : "=" + value.get<std::string>()));
        }
        // realpath runs in the test's own process, so a relative path in the plan would be looked
        // up from the test's directory and not from the launcher's.
        expected.push_back("cwd " + realPath(plan["cwd"]));
        expected.push_back("exe " + realPath(plan["target"]));

        std::vector<std::string> launched{"l"};
        launched.insert(launched.end(), c.callerArgs.begin(), c.callerArgs.end());
        // The launcher that becomes its target gives it exactly the same.
        for (const bool exec : {false, true}) {
            SCOPED_TRACE(exec ? "exec" : "spawn");
            data.setExec(exec);
            // setExec changes only the description in memory; the launcher has to be made again
            // for the mode to take effect. The plan is not asked for again, so both modes must
            // match the same records.
            test::makeLauncher(launcher, data);
            const test::Run r =
                test::run(launcher, launched, {environment(c, names), tmp.path(), ""});
            ASSERT_EQ(r.code(), 0) << r.err;
            EXPECT_EQ(test::records(r.out), expected) << shown.out;
        }
    }
}

// A name the caller's environment holds twice: an assignment (and a default or an affix that
// leaves it as it is) keeps one entry, the plan's value, so that a shell, which reads the last
// entry, sees what getenv sees; an unset removes both; a name the description does not touch
// passes on with both.
TEST_F(Plan, NamesTheCallerGivesTwice) {
    ZARVO_SKIP_UNDER_QEMU("qemu-user may pass the guest a name once");
    using Op = ZarvoOp;
    const struct {
        const char* name;
        ZarvoData::EnvList env;
        std::vector<ZarvoOp> ops;
    } cases[] = {
        {"--set", {}, {{Op::Set, {"A", "s"}}}},
        {"--env", {{"A", "e"}}, {}},
        {"--prefix", {}, {{Op::Prefix, {"A", ":", "p"}}}},
        {"--prefix of what is there", {}, {{Op::Prefix, {"A", ":", "1"}}}},
        {"--set-default over a value", {}, {{Op::Default, {"A", "d"}}}},
        {"--unset", {}, {{Op::Unset, {"A"}}}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZarvoData data;
        data.setApp(ZarvoPath("../probe"));
        data.setEnv(c.env);
        for (const ZarvoOp& op : c.ops) data.addOp(op);
        const std::string launcher = tmp / "bin/l";
        std::vector<std::string> env = test::cleanEnv(tmp.path());
        env.insert(env.end(), {"A=1", "B=b", "A=2"});
        for (const bool exec : {false, true}) {
            data.setExec(exec);
            test::makeLauncher(launcher, data);
            std::vector<std::string> started = env;
            started.push_back("PROBE_ENTRIES=A");
            const test::Run r = test::run(launcher, {"l"}, {started, "/", ""});
            ASSERT_EQ(r.code(), 0) << r.err;
            const test::Run planned = test::run(
                test::producerBinary(), {"zarvogen", "show", "--plan", launcher}, {env, "/", ""});
            ASSERT_EQ(planned.code(), 0) << planned.err;
            const nlohmann::json plan = nlohmann::json::parse(planned.out)["env"];
            std::vector<std::string> expected{"arg " + tmp / "bin/../probe"};
            if (!plan.contains("A")) {
                expected.insert(expected.end(), {"entry A=1", "entry A=2"});
            } else if (!plan["A"].is_null()) {
                expected.push_back("entry A=" + plan["A"].get<std::string>());
            }
            EXPECT_EQ(test::records(r.out), expected) << (exec ? "exec" : "spawn");
        }
    }
}

// What the launcher's start will refuse, show --plan says with its status and every line the
// launcher writes: a working directory it cannot enter, a target that is a directory (as an empty
// "app" is the launcher's own), an argument or environment the system will not pass on.
TEST_F(Plan, ForeseesStartFailures) {
    ZARVO_SKIP_UNCHECKED_STARTS();
    test::writeFile(tmp / "file", "", 0644);
    ASSERT_EQ(mkdir((tmp / "dir").c_str(), 0755), 0);
    using Op = ZarvoOp;
    // A 512 KiB stack leaves the smallest argument space Linux allows, 128 KiB: the caller's
    // arguments fill it but for what the description adds.
    std::vector<std::string> full;
    std::size_t used = 2 + 8 + 100;
    for (const std::string& e : test::cleanEnv(tmp.path())) used += e.size() + 1 + 8;
    while (used + 1000 + 1 + 8 < 128 * 1024) {
        full.push_back(std::string(1000, 'a'));
        used += 1000 + 1 + 8;
    }
    const struct {
        const char* name;
        std::string app;
        std::vector<std::string> args;
        std::vector<ZarvoOp> ops;
        std::vector<std::string> caller, callerArgs;
    } cases[] = {
        {"a missing directory", "../probe", {}, {{Op::Chdir, {tmp / "missing"}}}, {}, {}},
        {"a file for a directory", "../probe", {}, {{Op::Chdir, {tmp / "file"}}}, {}, {}},
        {"an empty target", "", {}, {}, {}, {}},
        {"a directory for a target", tmp / "dir", {}, {}, {}, {}},
        {"one variable over 32 pages",
         "../probe",
         {},
         {{Op::Prefix, {"V", ":", "xx"}}},
         {"V=" + std::string(128 * 1024 - 4, 'v')},
         {}},
        {"more than the system passes on", "../probe", {std::string(1900, 'd')}, {}, {}, full},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZarvoData data;
        data.setApp(ZarvoPath(c.app));
        data.setArgs(c.args);
        for (const ZarvoOp& op : c.ops) data.addOp(op);
        const std::string launcher = tmp / "bin/l";
        std::vector<std::string> env = test::cleanEnv(tmp.path());
        env.insert(env.end(), c.caller.begin(), c.caller.end());
        test::Options o{env, tmp.path(), ""};
        if (!c.callerArgs.empty()) o.stackLimit = 512 * 1024;
        for (const bool exec : {false, true}) {
            SCOPED_TRACE(exec ? "exec" : "spawn");
            data.setExec(exec);
            test::makeLauncher(launcher, data);
            std::vector<std::string> argv{"zarvogen", "show", "--plan", launcher, "--"};
            argv.insert(argv.end(), c.callerArgs.begin(), c.callerArgs.end());
            const test::Run shown = test::run(test::producerBinary(), argv, o);
            ASSERT_EQ(shown.code(), 0) << shown.err;
            const nlohmann::json plan = nlohmann::json::parse(shown.out);
            std::vector<std::string> launched{"l"};
            launched.insert(launched.end(), c.callerArgs.begin(), c.callerArgs.end());
            const test::Run r = test::run(launcher, launched, o);
            ASSERT_TRUE(plan.contains("refused")) << shown.out.substr(0, 300) << r.err;
            EXPECT_EQ(r.code(), plan["status"]) << r.err;
            std::string lines;
            for (const std::string line : plan["lines"]) lines += test::LogPrefix + line + "\n";
            EXPECT_EQ(r.err, lines);
        }
    }
    // Without what the description adds, the same caller's arguments fit, as the plan says.
    ZarvoData fits;
    fits.setApp(ZarvoPath("../probe"));
    test::makeLauncher(tmp / "bin/l", fits);
    test::Options o{test::cleanEnv(tmp.path()), tmp.path(), ""};
    o.stackLimit = 512 * 1024;
    std::vector<std::string> argv{"zarvogen", "show", "--plan", tmp / "bin/l", "--"};
    argv.insert(argv.end(), full.begin(), full.end());
    const test::Run shown = test::run(test::producerBinary(), argv, o);
    ASSERT_EQ(shown.code(), 0) << shown.err;
    EXPECT_FALSE(nlohmann::json::parse(shown.out).contains("refused"));
    std::vector<std::string> launched{"l"};
    launched.insert(launched.end(), full.begin(), full.end());
    EXPECT_EQ(test::run(tmp / "bin/l", launched, o).code(), 0);
}

// What the system would refuse is not in the plan at all.
TEST_F(Plan, LeavesOutRefusedNames) {
    ZarvoData data;
    data.setApp(ZarvoPath(tmp / "probe"));
    data.setEnv({{"", "x"}, {"A=B", "y"}, {"OK", "1"}});
    test::makeLauncher(tmp / "l", data);
    const test::Run shown =
        test::run(test::producerBinary(), {"zarvogen", "show", "--plan", tmp / "l"},
                  {test::cleanEnv(tmp.path()), tmp.path(), ""});
    ASSERT_EQ(shown.code(), 0) << shown.err;
    // The whole object is compared, so an empty name or "A=B" left in the plan would fail.
    EXPECT_EQ(nlohmann::json::parse(shown.out)["env"], nlohmann::json({{"OK", "1"}}));
}

// show --plan writes a byte that is not UTF-8 as \udcXX, which the JSON
// library refuses; each becomes U+F7XX, which the pools below never hold,
// and is turned back into its byte once parsed.
nlohmann::json parsePlan(const std::string& text) {
    std::string json;
    for (std::size_t at = 0; at < text.size();) {
        const bool pairStart = text.compare(at, 3, "\\ud") == 0 && at + 6 <= text.size() &&
                               std::string("89ab").find(text[at + 3]) != std::string::npos;
        if (pairStart) {
            json.append(text, at, 12);  // a surrogate pair, whose second half is no byte
            at += 12;
        } else if (text.compare(at, 4, "\\udc") == 0) {
            json += "\\uf7" + text.substr(at + 4, 2);
            at += 6;
        } else {
            json += text[at++];
        }
    }
    return nlohmann::json::parse(json);
}

// Undoes the replacement made by parsePlan, on one parsed string. It has to run after parsing,
// since the restored bytes need not be UTF-8.
std::string bytes(const std::string& text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        // U+F700 to U+F7FF are EF, then 9C to 9F, then a continuation byte; the mask drops the two
        // bits that vary. U+F7C3 is EF 9F 83, which gives 3 << 6 | 3 = C3. The pool's EF BF BD
        // fails the mask and is copied as it is.
        if (lead == 0xef && at + 2 < text.size() && (text[at + 1] & 0xfc) == 0x9c) {
            out += static_cast<char>(((text[at + 1] & 0x03) << 6) | (text[at + 2] & 0x3f));
            at += 2;
        } else {
            out += text[at];
        }
    }
    return out;
}

// Patches the area of the launcher at `path` as a hostile or damaged file holds it: `how` 0
// puts a blank before its text, 1 a byte-order mark, 2 cuts its text short and puts a whole
// description after it, in the padding.
void patchArea(const std::string& path, int how) {
    std::string bytes = test::readFile(path);
    const std::size_t at = ZarvoImage::findAreas(bytes).at(0);
    std::string text = bytes.substr(at, bytes.find('\0', at) - at);
    const std::string decoy = R"({"app":"/bin/true","args":[],"env":[]})";
    if (how == 0) text = " " + text;
    if (how == 1) text = "\xef\xbb\xbf" + text;
    if (how == 2) text = text.substr(0, text.size() - 1) + std::string(1, '\0') + decoy;
    if (text.size() >= ZarvoData::AreaSize) return;
    bytes.replace(at, ZarvoData::AreaSize,
                  text + std::string(ZarvoData::AreaSize - text.size(), '\0'));
    test::writeFile(path, bytes, 0755);
}

// Random descriptions, callers and ways to start the launcher: whatever show
// --plan predicts, the launcher does, or it refuses as predicted. The seed
// and the number of cases can be set (ZARVO_PLAN_SEED, ZARVO_PLAN_CASES) for
// longer runs; a failure names both.
TEST_F(Plan, AgreesOnRandomLaunches) {
    const unsigned long seed = test::fromEnvironment("ZARVO_PLAN_SEED", 20261226);
    const unsigned long count = test::fromEnvironment("ZARVO_PLAN_CASES", 300);
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const auto pick = [&](const auto& pool) -> const auto& {
        return pool[std::uniform_int_distribution<std::size_t>(0, std::size(pool) - 1)(random)];
    };
    const auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(1, 100)(random) <= percent;
    };
    const auto few = [&](int most) { return std::uniform_int_distribution<int>(0, most)(random); };

    const std::string names[] = {"A", "B", "V_1", "PATH", "lower", "Mixed"};
    const std::string values[] = {"",      "v",      "a b", "it's",         "\"q\"",
                                  "$HOME", "$$",     "x:y", "${ZARVO_DIR}", "${ZARVO_DIR}/x",
                                  ":",     "::",     "\\",  "caf\xc3\xa9",  "two\nlines",
                                  "\t",    "%PATH%", "-c",  "\xe2\x80\xae", "$${ZARVO_DIR}"};
    const std::string separators[] = {":", ";", "", "::", " "};
    // Some of them cannot be entered: missing, or a file.
    const std::string directories[] = {
        "..",      ".", "/", "${ZARVO_DIR}", "${ZARVO_DIR}/..", "/tmp", "${ZARVO_DIR}/missing",
        "../probe"};
    const std::string callerValues[] = {
        "", "c", "/usr/local/bin:/usr/bin", "\xc3", "\xff\xfe", "\xc3\xa9", "a:b", "v"};
    const std::string callerArgs[] = {"x", "", "a b", "\xff", "-c", "$0", "\n", "\xef\xbf\xbd"};
    const std::string apps[] = {"../probe", "link-to-probe", tmp / "probe", "./../probe"};
    ASSERT_EQ(symlink("../probe", (tmp / "bin/link-to-probe").c_str()), 0);
    ASSERT_EQ(mkdir((tmp / "elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(symlink("../bin/l", (tmp / "elsewhere/l").c_str()), 0);

    const auto text = [&] {
        // Now and then a NUL, which the launcher refuses.
        return chance(2) ? std::string("A\0B", 3) : pick(values);
    };
    for (unsigned long n = 0; n < count; ++n) {
        ZarvoData data;
        data.setApp(ZarvoPath(pick(apps)));
        for (int i = few(2); i > 0; --i) data.addArg(text());
        for (int i = few(2); i > 0; --i) data.addEnvVar({pick(names), text()});
        // Operations drawn from the table of them, so that a new one is compared with a real
        // launch without anyone listing it here; their values follow the operands each takes.
        bool argv0 = false, subreaper = false;
        for (int i = few(4); i > 0; --i) {
            const ZarvoOps::OpShape& shape = pick(ZarvoOps::Shapes);
            if (shape.argv0 && argv0) continue;
            // qemu-user cannot show a subreaper's orphans, nor is it one.
            if (shape.kind == ZarvoOp::Subreaper && test::emulated()) continue;
            argv0 = argv0 || shape.argv0;
            subreaper = subreaper || shape.kind == ZarvoOp::Subreaper;
            std::vector<std::string> v;
            if (shape.variable) v.push_back(pick(names));
            const int count = shape.values < 0 ? 1 + few(1) : shape.values;
            while (static_cast<int>(v.size()) < count) {
                const bool separator = shape.variable && count == 3 && v.size() == 1;
                v.push_back(separator                              ? pick(separators)
                            : std::string(shape.operands) == "DIR" ? pick(directories)
                                                                   : text());
            }
            data.addOp({shape.kind, v});
        }
        // A launcher that adopts orphans waits for them: it never becomes its target.
        data.setExec(!subreaper && chance(30));
        const std::string launcher = tmp / "bin/l";
        test::makeLauncher(launcher, data);
        // Now and then an area patched as a hostile or damaged file has it: a blank or a
        // byte-order mark before the text, or a text cut short with a decoy after it.
        if (chance(5)) patchArea(launcher, few(2));
        // Started by its own path, by a name found in PATH, or through a link
        // elsewhere; show is given the name the caller gives, from where it is.
        // (qemu-user gives the emulated launcher its path as argv[0], so it is
        // never started by a bare name there.)
        const int how = test::emulated() ? 2 * few(1) : few(2);
        const std::string started = how == 2 ? tmp / "elsewhere/l" : launcher;
        const std::string argv0text = how == 1 ? "l" : started;
        const std::string here = how == 1 ? tmp / "bin" : tmp.path();
        Case c{"", "", {}, {}, {}, {}, {}};
        for (int i = few(3); i > 0; --i) c.caller.push_back(pick(names) + "=" + pick(callerValues));
        if (how == 1) c.caller.push_back("PATH=" + tmp / "bin");
        // Now and then a name the caller gives twice (not under qemu-user, which may give the
        // emulated launcher one entry of it).
        std::string twice;
        if (!test::emulated() && !c.caller.empty() && chance(20)) {
            twice = c.caller.back().substr(0, c.caller.back().find('='));
            c.duplicates.push_back(twice + "=" + pick(callerValues));
        }
        for (int i = few(3); i > 0; --i) c.callerArgs.push_back(pick(callerArgs));
        const std::string trace = "seed " + std::to_string(seed) + ", case " + std::to_string(n) +
                                  ": " + nlohmann::json(data.toJson()).dump();
        SCOPED_TRACE(trace);

        std::vector<std::string> argv{"zarvogen", "show", "--plan", argv0text, "--"};
        argv.insert(argv.end(), c.callerArgs.begin(), c.callerArgs.end());
        const test::Run shown =
            test::run(test::producerBinary(), argv, {environment(c, ""), here, ""});
        ASSERT_EQ(shown.code(), 0) << shown.err;
        const nlohmann::json plan = parsePlan(shown.out);

        std::vector<std::string> launched{argv0text};
        launched.insert(launched.end(), c.callerArgs.begin(), c.callerArgs.end());
        if (plan.contains("refused")) {
            const test::Run r = test::run(started, launched, {environment(c, ""), here, ""});
            EXPECT_EQ(r.code(), plan["status"].get<int>()) << shown.out;
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(bytes(plan["refused"])), std::string::npos) << r.err;
            continue;
        }
        std::vector<std::string> expected;
        std::string shownNames;
        for (const std::string arg : plan["argv"]) expected.push_back("arg " + bytes(arg));
        for (const auto& [name, value] : plan["env"].items()) {
            shownNames += (shownNames.empty() ? "" : ",") + name;
            expected.push_back(
                "env " + name +
                (value.is_null() ? " unset" : "=" + bytes(value.get<std::string>())));
        }
        // Every entry of the name given twice: one where the launch decided it, both where not.
        if (!twice.empty()) {
            if (!plan["env"].contains(twice)) {
                for (const std::string* entry : {&c.caller.back(), &c.duplicates[0]})
                    expected.push_back("entry " + *entry);
            } else if (!plan["env"][twice].is_null()) {
                expected.push_back("entry " + twice + "=" + bytes(plan["env"][twice]));
            }
        }
        expected.push_back("cwd " + realPath(plan["cwd"]));
        expected.push_back("exe " + realPath(plan["target"]));
        std::vector<std::string> env = environment(c, shownNames);
        if (!twice.empty()) env.push_back("PROBE_ENTRIES=" + twice);
        const test::Run r = test::run(started, launched, {env, here, ""});
        ASSERT_EQ(r.code(), 0) << r.err;
        EXPECT_EQ(test::records(r.out), expected) << shown.out;
        if (HasFailure()) break;
    }
}

}  // namespace
