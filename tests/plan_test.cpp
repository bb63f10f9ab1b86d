// The launch plan against what the launcher really does: for each
// description, `zarvogen show --plan` under the caller's environment must
// predict exactly what a probe target is given.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "testutil.h"

namespace {

struct Case {
    const char* name;
    std::string app;  // relative: beside the launcher
    std::vector<std::string> args;
    ZarvoData::EnvList env;
    std::vector<ZarvoOp> ops;
    std::vector<std::string> caller;      // the caller's own variables, NAME=VALUE
    std::vector<std::string> callerArgs;  // given to the launcher
};

std::string realPath(const std::string& path) {
    char real[PATH_MAX];
    return ::realpath(path.c_str(), real) ? real : "(" + path + " not found)";
}

class Plan : public ::testing::Test {
protected:
    Plan() {
        EXPECT_EQ(mkdir((tmp / "bin").c_str(), 0755), 0);
        test::writeFile(tmp / "probe", test::readFile(test::probeBinary()), 0755);
    }

    std::vector<std::string> environment(const Case& c, const std::string& shown) const {
        std::vector<std::string> env = test::cleanEnv(tmp.path());
        env.insert(env.end(), c.caller.begin(), c.caller.end());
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
    const std::string probe = "../probe";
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

        std::vector<std::string> argv{"zarvogen", "show", "--plan", launcher, "--"};
        argv.insert(argv.end(), c.callerArgs.begin(), c.callerArgs.end());
        const test::Run shown =
            test::run(test::producerBinary(), argv, {environment(c, ""), tmp.path(), ""});
        ASSERT_EQ(shown.code(), 0) << shown.err;
        const nlohmann::json plan = nlohmann::json::parse(shown.out);

        std::vector<std::string> expected;
        std::string names;
        for (const std::string arg : plan["argv"]) expected.push_back("arg " + arg);
        for (const auto& [name, value] : plan["env"].items()) {
            names += (names.empty() ? "" : ",") + name;
            expected.push_back("env " + name +
                               (value.is_null() ? " unset" : "=" + value.get<std::string>()));
        }
        expected.push_back("cwd " + realPath(plan["cwd"]));
        expected.push_back("exe " + realPath(plan["target"]));

        std::vector<std::string> launched{"l"};
        launched.insert(launched.end(), c.callerArgs.begin(), c.callerArgs.end());
        // The launcher that becomes its target gives it exactly the same.
        for (const bool exec : {false, true}) {
            SCOPED_TRACE(exec ? "exec" : "spawn");
            data.setExec(exec);
            test::makeLauncher(launcher, data);
            const test::Run r =
                test::run(launcher, launched, {environment(c, names), tmp.path(), ""});
            ASSERT_EQ(r.code(), 0) << r.err;
            EXPECT_EQ(test::records(r.out), expected) << shown.out;
        }
    }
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
    EXPECT_EQ(nlohmann::json::parse(shown.out)["env"], nlohmann::json({{"OK", "1"}}));
}

}  // namespace
