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
                             int* asked = nullptr) {
    const auto directory = [asked] {
        if (asked) ++*asked;
        return ZarvoPath("/opt/p/bin");
    };
    const auto lookup = [&](const std::string& name) {
        const auto found = caller.find(name);
        return found == caller.end() ? std::string() : found->second;
    };
    const auto isProgram = [](const std::string& path) { return path == "/usr/bin/tool"; };
    return ZarvoLib::plan(data, {directory, lookup, isProgram, system, "tool"});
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

}  // namespace
