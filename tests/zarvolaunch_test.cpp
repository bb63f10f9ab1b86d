// The launch plan as a function: the rules of each system for variable
// names, and what it asks of the launcher's own location.
#include "zarvolaunch.h"

#include <gtest/gtest.h>

#include <map>

#include "zarvodata.h"

namespace {

using ZarvoLib::EnvValue;
using ZarvoLib::System;

ZarvoLib::LaunchPlan planFor(const ZarvoData& data, System system,
                             const std::map<std::string, std::string>& caller = {},
                             int* asked = nullptr, bool elevated = false) {
    const auto directory = [asked] {
        if (asked) ++*asked;
        return ZarvoPath("/opt/p/bin");
    };
    const auto lookup = [&](const std::string& name) {
        const auto found = caller.find(name);
        return found == caller.end() ? std::string() : found->second;
    };
    const auto isProgram = [](const std::string& path) { return path == "/usr/bin/tool"; };
    return ZarvoLib::plan(data, {directory, lookup, isProgram, system, "tool", elevated});
}

// On Windows Path and PATH are one variable; on Unix they are two.
TEST(ZarvoPlan, LetterCaseOfNames) {
    ZarvoData data;
    data.setApp(ZarvoPath("/t"));
    data.setEnv({{"PATH", "a"}});
    data.addOp({ZarvoOp::Prefix, {"Path", ";", "b"}});
    data.addOp({ZarvoOp::Default, {"path", "unused"}});
    const std::vector<EnvValue> windows = planFor(data, System::Windows).result;
    EXPECT_EQ(windows, (std::vector<EnvValue>{{"PATH", "b;a"}}));
    const std::vector<EnvValue> unix = planFor(data, System::Unix).result;
    EXPECT_EQ(unix, (std::vector<EnvValue>{{"PATH", "a"}, {"Path", "b"}, {"path", "unused"}}));
}

// Names the system would refuse are left out; Windows keeps its "=C:" kind.
TEST(ZarvoPlan, RefusedNames) {
    ZarvoData data;
    data.setApp(ZarvoPath("/t"));
    data.setEnv({{"", "x"}, {"A=B", "y"}, {"=C:", "C:/d"}});
    data.addOp({ZarvoOp::Unset, {"D=E"}});
    EXPECT_TRUE(planFor(data, System::Unix).steps.empty());
    EXPECT_EQ(planFor(data, System::Windows).steps, (std::vector<EnvValue>{{"=C:", "C:/d"}}));
}

// The launcher's own location is asked for only when something relative needs it.
TEST(ZarvoPlan, AsksForTheDirectoryOnlyWhenNeeded) {
    ZarvoData absolute;
    absolute.setApp(ZarvoPath("/usr/bin/env"));
    absolute.addOp({ZarvoOp::Set, {"A", "$${ZARVO_DIR}"}});
    absolute.addOp({ZarvoOp::Chdir, {"/tmp"}});
    int asked = 0;
    const ZarvoLib::LaunchPlan plan = planFor(absolute, System::Unix, {}, &asked);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(plan.target, "/usr/bin/env");
    EXPECT_EQ(plan.argv0, "/usr/bin/env");
    EXPECT_EQ(plan.directory, std::optional<std::string>("/tmp"));

    ZarvoData relative;
    relative.setApp(ZarvoPath("../t"));
    relative.addOp({ZarvoOp::Chdir, {"."}});
    const ZarvoLib::LaunchPlan resolved = planFor(relative, System::Unix, {}, &asked);
    EXPECT_GT(asked, 0);
    EXPECT_EQ(resolved.target, "/opt/p/bin/../t");
    EXPECT_EQ(resolved.directory, std::optional<std::string>("/opt/p/bin/."));
}

// argv: argv[0], the leading arguments, the caller's in place, the trailing ones, a null.
TEST(ZarvoPlan, Argv) {
    ZarvoData data;
    data.setApp(ZarvoPath("/t"));
    data.setArgs({"a"});
    data.addOp({ZarvoOp::Append, {"z"}});
    data.addOp({ZarvoOp::Add, {"b"}});
    data.addOp({ZarvoOp::Argv0, {"tool"}});
    const ZarvoLib::LaunchPlan plan = planFor(data, System::Unix);
    char x[] = "x", y[] = "y";
    char* caller[] = {x, y};
    const std::vector<char*> argv = plan.argv(caller, caller + 2);
    ASSERT_EQ(argv.size(), 7u);
    EXPECT_EQ(argv.back(), nullptr);
    EXPECT_EQ(argv[3], x);  // the caller's own string, not a copy
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.end() - 1),
              (std::vector<std::string>{"tool", "a", "b", "x", "y", "z"}));
}

ZarvoData describe(const std::string& app, std::vector<std::string> args = {},
                   ZarvoData::EnvList env = {}, std::vector<ZarvoOp> ops = {}) {
    ZarvoData data;
    data.setApp(ZarvoPath(app));
    data.setArgs(args);
    data.setEnv(env);
    data.setOps(ops);
    return data;
}

// What the launcher refuses, the plan says, with the member or target it names.
TEST(ZarvoPlan, Refusals) {
    using ZarvoLib::TargetEnd;
    const std::string nul("A\0B", 3);
    struct Case {
        const char* name;
        ZarvoData data;
        System system;
        bool elevated;
        std::optional<TargetEnd::Cause> cause;  // none: no refusal
        std::string names;                      // in the reason, or the target named
    };
    const Case cases[] = {
        {"NUL in the target", describe("/t" + nul), System::Unix, false, TargetEnd::LauncherFailed,
         "\"app\""},
        {"NUL in an argument", describe("/t", {nul}), System::Unix, false,
         TargetEnd::LauncherFailed, "\"args\""},
        {"NUL in a name", describe("/t", {}, {{"LD_PRELOAD" + nul, "x"}}), System::Unix, false,
         TargetEnd::LauncherFailed, "\"env\""},
        {"NUL in an operation",
         describe("/t", {}, {}, {{ZarvoOp::Prefix, {"PATH" + nul, ":", "/e"}}}), System::Windows,
         false, TargetEnd::LauncherFailed, "\"ops\" (prefix)"},
        {"elevated, relative target", describe("t"), System::Unix, true,
         TargetEnd::TargetUnrunnable, "t"},
        {"elevated, ${ZARVO_DIR}", describe("/t", {}, {}, {{ZarvoOp::Add, {"${ZARVO_DIR}"}}}),
         System::Unix, true, TargetEnd::TargetUnrunnable, "/t"},
        {"elevated, relative chdir", describe("/t", {}, {}, {{ZarvoOp::Chdir, {"d"}}}),
         System::Unix, true, TargetEnd::TargetUnrunnable, "/t"},
        {"elevated, all absolute",
         describe("/t", {"${ZARVO_DIR}"}, {},
                  {{ZarvoOp::Add, {"$${ZARVO_DIR}"}}, {ZarvoOp::Chdir, {"/d"}}}),
         System::Unix, true, std::nullopt, ""},
        {"batch file", describe("run.Bat. "), System::Windows, false, TargetEnd::TargetUnrunnable,
         "\\opt\\p\\bin\\run.Bat. "},
        {"batch file on Unix is a file", describe("run.bat"), System::Unix, false, std::nullopt,
         ""},
    };
    for (const Case& c : cases) {
        const ZarvoLib::LaunchPlan plan = planFor(c.data, c.system, {}, nullptr, c.elevated);
        ASSERT_EQ(plan.refusal.has_value(), c.cause.has_value()) << c.name;
        if (!c.cause) continue;
        EXPECT_EQ(plan.refusal->cause, *c.cause) << c.name;
        if (*c.cause == TargetEnd::LauncherFailed) {
            EXPECT_NE(plan.refusal->reason.find(c.names), std::string::npos)
                << c.name << ": " << plan.refusal->reason;
        } else {
            EXPECT_EQ(plan.refusal->target, c.names) << c.name;
        }
    }
}

// cmd.exe reads what a .bat or .cmd file is given by rules of its own; Windows
// drops the dots and blanks a name ends in.
TEST(ZarvoPlan, BatchFiles) {
    const std::pair<std::string, bool> cases[] = {
        {"C:/x/run.bat", true}, {"run.CMD", true}, {"run.Bat. . ", true},   {"run.bat.exe", false},
        {"run.batch", false},   {"bat", false},    {"C:/x.bat/run", false}, {"run.exe", false},
    };
    for (const auto& [path, batch] : cases) EXPECT_EQ(ZarvoLib::isBatchFile(path), batch) << path;
}

}  // namespace
