// An amended launcher against the chain of two it stands for: for random
// pairs of descriptions, a launcher of the outer one starting a launcher of
// the inner one gives a probe target exactly what the one amended launcher
// gives it (argv, environment, working directory, status).
// ZARVO_AMEND_SEED and ZARVO_AMEND_CASES choose other and more cases.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <random>
#include <set>

#include "testutil.h"
#include "zarvoamend.h"
#include "zarvoops.h"

namespace {

TEST(Amend, OneLauncherAsTwoInAChain) {
    ZARVO_SKIP_UNDER_QEMU(
        "the chain's first launcher starts the second, another CPU's file, which the system "
        "cannot run without binfmt_misc (never registered for the tests)");
    const unsigned long seed = test::fromEnvironment("ZARVO_AMEND_SEED", 20270102);
    const unsigned long count = test::fromEnvironment("ZARVO_AMEND_CASES", 200);
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const auto few = [&](int most) { return std::uniform_int_distribution<int>(0, most)(random); };
    const auto pick = [&](const auto& pool) -> const auto& {
        return pool[std::uniform_int_distribution<std::size_t>(0, std::size(pool) - 1)(random)];
    };
    test::TempDir dir;
    ASSERT_EQ(mkdir((dir / "bin").c_str(), 0755), 0);
    test::writeFile(dir / "probe", test::readFile(test::probeBinary()), 0755);
    const std::string names[] = {"A", "B", "PATH_X", "lower"};
    const std::string values[] = {"", "v", "a b", "$$", "${ZARVO_DIR}", "x:y", "$HOME", "\\"};
    const std::string separators[] = {":", ";", "::"};
    const std::string directories[] = {"..", ".", "/", "${ZARVO_DIR}", "/tmp"};

    // A description as a wrap makes it: operations from the table, and the
    // caller's argv[0] passed on where none decides it. (The PATH search of
    // --resolve-argv0 is left out: one launcher cannot search the PATH that
    // another in front of it left.)
    const auto draw = [&](const std::string& app) {
        ZarvoData data;
        data.setApp(ZarvoPath(app));
        for (int i = few(1); i > 0; --i) data.addArg(pick(values));
        for (int i = few(1); i > 0; --i) data.addEnvVar({pick(names), pick(values)});
        bool argv0 = false;
        for (int i = few(4); i > 0; --i) {
            const ZarvoOps::OpShape& shape = pick(ZarvoOps::Shapes);
            if (shape.kind == ZarvoOp::Argv0Resolve || (shape.argv0 && argv0)) continue;
            if (shape.kind == ZarvoOp::Subreaper && test::emulated()) continue;
            argv0 = argv0 || shape.argv0;
            std::vector<std::string> v;
            if (shape.variable) v.push_back(pick(names));
            const int taken = shape.values < 0 ? 1 + few(1) : shape.values;
            while (static_cast<int>(v.size()) < taken) {
                const bool separator = shape.variable && taken == 3 && v.size() == 1;
                v.push_back(separator                              ? pick(separators)
                            : std::string(shape.operands) == "DIR" ? pick(directories)
                                                                   : pick(values));
            }
            data.addOp({shape.kind, v});
        }
        if (!argv0) data.addOp({ZarvoOp::Argv0Inherit, {}});
        const bool subreaper =
            std::any_of(data.ops().begin(), data.ops().end(),
                        [](const auto& op) { return op.kind == ZarvoOp::Subreaper; });
        data.setExec(!subreaper && few(2) == 0);
        return data;
    };

    for (unsigned long n = 0; n < count; ++n) {
        const ZarvoData inner = draw("../probe");
        const ZarvoData outer = draw("inner");
        ZarvoData merged;
        std::string error;
        ASSERT_TRUE(ZarvoLib::amend(inner, outer, &merged, &error)) << error;
        SCOPED_TRACE("seed " + std::to_string(seed) + ", case " + std::to_string(n) + ": inner " +
                     inner.toJson() + ", outer " + outer.toJson());
        test::makeLauncher(dir / "bin/inner", inner);
        test::makeLauncher(dir / "bin/outer", outer);
        test::makeLauncher(dir / "bin/merged", merged);

        std::set<std::string> named;
        for (const ZarvoData* data : {&inner, &outer}) {
            for (const auto& [name, value] : data->env()) named.insert(name);
            for (const ZarvoOp& op : data->ops()) {
                if (ZarvoOp::namesVariable(op.kind)) named.insert(op.values[0]);
            }
        }
        std::vector<std::string> env = test::cleanEnv(dir.path());
        for (const std::string& name : named) {
            if (few(1)) env.push_back(name + "=" + pick(values));
        }
        std::string shown;
        for (const std::string& name : named) shown += (shown.empty() ? "" : ",") + name;
        env.insert(env.end(), {"PROBE_SHOW=" + shown, "PROBE_CWD=1", "PROBE_EXE=1"});
        std::vector<std::string> argv{few(1) ? "l" : dir / "bin/called"};
        for (int i = few(2); i > 0; --i) argv.push_back(pick(values));

        const test::Run chain = test::run(dir / "bin/outer", argv, {env, dir.path(), ""});
        const test::Run one = test::run(dir / "bin/merged", argv, {env, dir.path(), ""});
        ASSERT_EQ(one.status, chain.status) << chain.err << one.err;
        EXPECT_EQ(test::records(one.out), test::records(chain.out));
        if (HasFailure()) break;
    }
}

}  // namespace
