// Amending a description: one launcher that does what two in a chain do.
#include "zarvoamend.h"

#include <gtest/gtest.h>

#include "zarvodata.h"

namespace {

using Op = ZarvoOp;

ZarvoData description(const std::string& app, std::vector<std::string> args, ZarvoData::EnvList env,
                      std::vector<ZarvoOp> ops, bool exec = false) {
    ZarvoData data;
    data.setApp(ZarvoPath(app));
    data.setArgs(std::move(args));
    data.setEnv(std::move(env));
    data.setOps(std::move(ops));
    data.setExec(exec);
    return data;
}

// The outer launcher's variables come first (its own "env" first of all), then the inner ones,
// whose literal "env" turns into operations that expand nothing; arguments wrap around the
// caller's from the inside out; one argv[0] decision and one working directory stand last.
TEST(ZarvoAmend, OrderOfTheTwo) {
    const ZarvoData inner = description(".t-wrapped", {"in$1"}, {{"I", "$HOME"}},
                                        {{Op::Prefix, {"PATH", ":", "/in"}},
                                         {Op::Add, {"in-add"}},
                                         {Op::Append, {"in-append"}},
                                         {Op::Chdir, {"/in"}},
                                         {Op::Argv0Inherit, {}}});
    const ZarvoData outer = description("ignored", {"out$2"}, {{"O", "o"}},
                                        {{Op::Set, {"PATH", "/out"}},
                                         {Op::Add, {"out-add"}},
                                         {Op::Append, {"out-append"}},
                                         {Op::Chdir, {"/out"}},
                                         {Op::Argv0, {"name"}},
                                         {Op::Subreaper, {}}});
    ZarvoData merged;
    std::string error;
    ASSERT_TRUE(ZarvoLib::amend(inner, outer, &merged, &error)) << error;
    EXPECT_EQ(merged.app().string(), ".t-wrapped");
    EXPECT_EQ(merged.args(), std::vector<std::string>{"in$1"});
    EXPECT_EQ(merged.env(), (ZarvoData::EnvList{{"O", "o"}}));
    EXPECT_EQ(merged.ops(), (std::vector<ZarvoOp>{{Op::Set, {"PATH", "/out"}},
                                                  {Op::Chdir, {"/out"}},
                                                  {Op::Set, {"I", "$$HOME"}},
                                                  {Op::Prefix, {"PATH", ":", "/in"}},
                                                  {Op::Chdir, {"/in"}},
                                                  {Op::Add, {"in-add"}},
                                                  {Op::Add, {"out$$2"}},
                                                  {Op::Add, {"out-add"}},
                                                  {Op::Append, {"out-append"}},
                                                  {Op::Append, {"in-append"}},
                                                  {Op::Argv0, {"name"}},
                                                  {Op::Subreaper, {}}}));
    EXPECT_FALSE(merged.exec());
}

// The inner launcher's argv[0] decision stands unless it passes on what it is given; exec only
// where both become their targets.
TEST(ZarvoAmend, Argv0AndExec) {
    const struct {
        std::vector<ZarvoOp> inner, outer, merged;
    } cases[] = {
        {{{Op::Argv0, {"a"}}}, {{Op::Argv0, {"b"}}}, {{Op::Argv0, {"a"}}}},
        {{{Op::Argv0Inherit, {}}}, {{Op::Argv0, {"b"}}}, {{Op::Argv0, {"b"}}}},
        {{{Op::Argv0Inherit, {}}}, {{Op::Argv0Resolve, {}}}, {{Op::Argv0Resolve, {}}}},
        {{{Op::Argv0Resolve, {}}}, {{Op::Argv0Inherit, {}}}, {{Op::Argv0Resolve, {}}}},
        {{{Op::Argv0Resolve, {}}}, {{Op::Argv0, {"/x/b"}}}, {{Op::Argv0, {"/x/b"}}}},
        {{}, {{Op::Argv0, {"b"}}}, {}},
    };
    for (const auto& c : cases) {
        ZarvoData merged;
        std::string error;
        ASSERT_TRUE(ZarvoLib::amend(description("t", {}, {}, c.inner, true),
                                    description("t", {}, {}, c.outer, true), &merged, &error))
            << error;
        EXPECT_EQ(merged.ops(), c.merged);
        EXPECT_TRUE(merged.exec());
    }
}

// What no one launcher can do is refused: a name the inner launcher would look for in PATH, or
// a PATH the outer one changes before the inner one searches it.
TEST(ZarvoAmend, Refusals) {
    const ZarvoData resolving = description("t", {}, {}, {{Op::Argv0Resolve, {}}});
    for (const ZarvoData& outer :
         {description("t", {}, {}, {{Op::Argv0, {"name"}}}),
          description("t", {}, {{"PATH", "/x"}}, {{Op::Argv0Inherit, {}}}),
          description("t", {}, {}, {{Op::Prefix, {"PATH", ":", "/x"}}, {Op::Argv0Inherit, {}}})}) {
        ZarvoData merged;
        std::string error;
        EXPECT_FALSE(ZarvoLib::amend(resolving, outer, &merged, &error));
        EXPECT_NE(error.find("--resolve-argv0"), std::string::npos) << error;
    }
}

}  // namespace
