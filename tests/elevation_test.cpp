// show tells a launch with elevated rights as the kernel will grant them to
// whoever runs show: setuid and setgid to other credentials, file
// capabilities and the caller's own mixed credentials elevate, no_new_privs
// and a nosuid mount do not. Each row starts a real launcher the way show is
// run and compares.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "testutil.h"

namespace {

// The children of `pid`, as the kernel lists them.
std::vector<pid_t> children(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> found;
    for (pid_t child; in >> child;) found.push_back(child);
    return found;
}

// A launcher with a relative target, which a launcher with elevated rights refuses (126) and any
// other starts.
class Elevation : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to give a launcher rights of its own";
        ZARVO_SKIP_UNDER_QEMU(
            "the kernel grants set-id bits and file capabilities to the program it starts, "
            "qemu-user, never to the launcher it emulates");
#ifdef ZARVO_TEST_SANITIZED
        GTEST_SKIP() << "the leak checker cannot stop a process of mixed or elevated credentials";
#endif
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    }

    struct Outcome {
        bool refused;  // with elevated rights
        int status;
    };

    // The launcher made in `where`, with `mode`, owner `owner` and, where given, capabilities;
    // then started, and shown, through `caller` (setpriv's options).
    void check(const std::string& name, const std::string& where, unsigned mode, uid_t owner,
               const std::string& capabilities, const std::vector<std::string>& caller) {
        SCOPED_TRACE(name);
        test::writeFile(where + "/true", test::readFile("/bin/true"), 0755);
        const std::string launcher = where + "/l";
        unlink(launcher.c_str());
        ZarvoData data;
        data.setApp(ZarvoPath("true"));
        test::makeLauncher(launcher, data);
        ASSERT_EQ(chown(launcher.c_str(), owner, owner), 0);
        ASSERT_EQ(chmod(launcher.c_str(), mode), 0);
        const test::Options plain{test::cleanEnv(dir.path()), "/", ""};
        if (!capabilities.empty()) {
            const test::Run set =
                test::run("/usr/sbin/setcap", {"setcap", capabilities, launcher}, plain);
            ASSERT_EQ(set.code(), 0) << set.err;
        }
        test::Options o = plain;
        o.prefix = {"/usr/bin/setpriv"};
        o.prefix.insert(o.prefix.end(), caller.begin(), caller.end());
        const test::Run launched = test::run(launcher, {"l"}, o);
        const test::Run shown =
            test::run(test::producerBinary(), {"zarvogen", "show", "--plan", launcher}, o);
        ASSERT_EQ(shown.code(), 0) << shown.err;
        const nlohmann::json plan = nlohmann::json::parse(shown.out);
        EXPECT_EQ(plan.contains("refused"), launched.code() == 126) << shown.out << launched.err;
        EXPECT_EQ(plan.contains("refused") ? plan["status"].get<int>() : 0, launched.code());
        found.push_back(launched.code() == 126);
    }

    test::TempDir dir;
    std::vector<bool> found;  // which rows the launcher refused
};

TEST_F(Elevation, AsTheKernelGrantsIt) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv";
    const std::vector<std::string> nobody{"--reuid=65534", "--regid=65534", "--clear-groups"};
    std::vector<std::string> mixed{"--ruid=65534", "--euid=65533", "--regid=65534",
                                   "--clear-groups"};
    std::vector<std::string> nnp = nobody;
    nnp.push_back("--no-new-privs");
    check("plain", dir.path(), 0755, 0, "", nobody);
    check("setuid root", dir.path(), 04755, 0, "", nobody);
    check("setgid root", dir.path(), 02755, 0, "", nobody);
    check("setuid to the caller", dir.path(), 04755, 65534, "", nobody);
    check("the caller's mixed credentials", dir.path(), 0755, 0, "", mixed);
    check("mixed, setuid to the real user", dir.path(), 04755, 65534, "", mixed);
    check("setuid root under no_new_privs", dir.path(), 04755, 0, "", nnp);
    if (access("/usr/sbin/setcap", X_OK) == 0) {
        check("file capabilities", dir.path(), 0755, 0, "cap_net_bind_service+ep", nobody);
        check("file capabilities under no_new_privs", dir.path(), 0755, 0,
              "cap_net_bind_service+ep", nnp);
        check("permitted capabilities", dir.path(), 0755, 0, "cap_net_bind_service+p", nobody);
        check("permitted capabilities under no_new_privs", dir.path(), 0755, 0,
              "cap_net_bind_service+p", nnp);
    }
    const std::string nosuid = dir / "nosuid";
    ASSERT_EQ(mkdir(nosuid.c_str(), 0755), 0);
    if (mount("tmpfs", nosuid.c_str(), "tmpfs", MS_NOSUID, "mode=0755") == 0) {
        check("setuid root on a nosuid mount", nosuid, 04755, 0, "", nobody);
        umount(nosuid.c_str());
    }
    // The rows the kernel must elevate, and the ones it must not.
    ASSERT_GE(found.size(), 7u);
    EXPECT_EQ(std::vector<bool>(found.begin(), found.begin() + 7),
              (std::vector<bool>{false, true, true, false, true, true, false}));
}

// Started with elevated rights, a glibc launcher gets the caller's environment less what its C
// library's start-up takes away (the loader's, locale and resolver variables, TMPDIR; the
// tunables it would not ignore), and the musl one gets it whole: --plan says which. What the
// launcher passes on is read from the memory of its target, a second launcher that starts a
// sleep: a static start leaves that memory as the kernel filled it (a dynamic glibc target
// would take the variables away in its turn, its own environment no witness).
TEST_F(Elevation, WhatTheCLibraryTakesAway) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv";
    ZARVO_SKIP_THROUGH_ANOTHER_PROGRAM();
    ZarvoData inner;
    inner.setApp(ZarvoPath("/bin/sleep"));
    inner.setArgs({"2"});
    test::makeLauncher(dir / "inner", inner);
    ZarvoData data;
    data.setApp(ZarvoPath(dir / "inner"));
    const std::string launcher = dir / "l";
    test::makeLauncher(launcher, data);
    ASSERT_EQ(chmod(launcher.c_str(), 04755), 0);
    const std::vector<std::string> names{"LD_LIBRARY_PATH", "TMPDIR", "LOCPATH",
                                         "MALLOC_CHECK_",   "LANG",   "GLIBC_TUNABLES"};
    std::vector<std::string> env = test::cleanEnv(dir.path());
    for (const std::string& name : names) {
        env.push_back(name + (name == "GLIBC_TUNABLES"
                                  ? "=glibc.malloc.check=2:glibc.malloc.mmap_max=5:junk"
                                  : "=x"));
    }
    test::Options o{env, "/", ""};
    o.prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const test::Run planned =
        test::run(test::producerBinary(), {"zarvogen", "show", "--plan", launcher}, o);
    ASSERT_EQ(planned.code(), 0) << planned.err;
    const nlohmann::json plan = nlohmann::json::parse(planned.out)["env"];

    test::Child child(launcher, {"l"}, o);
    pid_t target = 0;
    for (int i = 0; i < 500 && !target; ++i) {
        const std::vector<pid_t> started = children(child.pid());
        // Started, and past its own start: it has started the sleep.
        if (!started.empty() && !children(started[0]).empty()) target = started[0];
        if (!target) usleep(10000);
    }
    ASSERT_NE(target, 0);
    std::ifstream in("/proc/" + std::to_string(target) + "/environ", std::ios::binary);
    std::vector<std::string> seen;
    for (std::string entry; std::getline(in, entry, '\0');) {
        const std::string name = entry.substr(0, entry.find('='));
        if (std::find(names.begin(), names.end(), name) != names.end()) seen.push_back(entry);
    }
    kill(child.pid(), SIGKILL);
    child.wait();
    std::vector<std::string> expected;
    for (const std::string& entry : env) {
        const std::string name = entry.substr(0, entry.find('='));
        if (std::find(names.begin(), names.end(), name) == names.end()) continue;
        if (!plan.contains(name)) {
            expected.push_back(entry);
        } else if (!plan[name].is_null()) {
            expected.push_back(name + "=" + plan[name].get<std::string>());
        }
    }
    std::sort(seen.begin(), seen.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected) << planned.out;
}

}  // namespace
