// Wrapping as packagers do it: a program wrapped in place, flags split on
// whitespace, list-valued prefixes, no duplicate or empty elements, and the
// directories of OUTPUT made on request.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "testutil.h"
#include "zarvomapped.h"

namespace {

class Wrap : public ::testing::Test {
protected:
    Wrap() {
        EXPECT_EQ(mkdir((dir / "bin").c_str(), 0755), 0);
        test::writeFile(tool, original, 0750);
    }

    test::Run zarvogen(const std::vector<std::string>& args, std::vector<std::string> extra = {}) {
        std::vector<std::string> env = test::cleanEnv(dir.path());
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<std::string> argv{"zarvogen"};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::run(test::producerBinary(), argv, {env, dir.path(), ""});
    }

    // The probe's records of a start of `program` as `argv0`, showing the variables `shown`.
    std::vector<std::string> started(const std::string& program, const std::string& argv0,
                                     const std::string& shown = "W",
                                     std::vector<std::string> extra = {}) {
        std::vector<std::string> env = test::cleanEnv(dir.path());
        env.push_back("PROBE_SHOW=" + shown);
        env.insert(env.end(), extra.begin(), extra.end());
        const test::Run r = test::run(program, {argv0}, {env, dir.path(), ""});
        EXPECT_EQ(r.code(), 0) << r.err;
        return test::records(r.out);
    }

    // The file's access list as getfacl prints it, numeric and without comments.
    std::string acl(const std::string& path) const {
        return test::run("/usr/bin/getfacl", {"getfacl", "-cpn", path},
                         {test::cleanEnv(dir.path()), dir.path(), ""})
            .out;
    }

    std::vector<std::string> entries(const std::string& where) const {
        test::Run r =
            test::run("/bin/ls", {"ls", "-A", where}, {test::cleanEnv(dir.path()), "", ""});
        std::vector<std::string> names;
        for (std::size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos;
             at = end + 1)
            names.push_back(r.out.substr(at, end - at));
        return names;
    }

    test::TempDir dir;
    const std::string tool = dir / "bin/tool", wrapped = dir / "bin/.tool-wrapped";
    const std::string original = test::readFile(test::probeBinary());
    // What a wrap says that found the program changed under it.
    const std::string changed = "zarvogen: cannot wrap '" + tool +
                                "': it changed while it was being wrapped (another wrap, an "
                                "install?); it is left as it is now\n";
};

// The program keeps its name, mode and argv[0], gains the launcher's variables, and the pair
// moves together.
TEST_F(Wrap, InPlace) {
    const test::Run r = zarvogen({"wrap", "--set", "W", "v", tool});
    ASSERT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(test::readFile(wrapped), original);
    struct stat info {};
    ASSERT_EQ(stat(tool.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    EXPECT_NE(test::readFile(tool), original);
    EXPECT_EQ(started(tool, "tool"), (std::vector<std::string>{"arg tool", "env W=v"}));
    EXPECT_EQ(entries(dir / "bin"), (std::vector<std::string>{".tool-wrapped", "tool"}));

    const test::Run shown = zarvogen({"show", tool});
    EXPECT_NE(shown.out.find("wraps:    the program moved aside by zarvogen wrap\n"),
              std::string::npos)
        << shown.out;

    ASSERT_EQ(rename((dir / "bin").c_str(), (dir / "moved").c_str()), 0);
    EXPECT_EQ(started(dir / "moved/tool", "t"), (std::vector<std::string>{"arg t", "env W=v"}));
}

// A second wrap is refused and changes nothing; --force makes the launcher anew; a new program
// in the launcher's place (a package upgrade) is what --force wraps then.
TEST_F(Wrap, Again) {
    ASSERT_EQ(zarvogen({"wrap", "--set", "W", "1", tool}).code(), 0);
    const std::string launcher = test::readFile(tool);
    const test::Run refused = zarvogen({"wrap", "--set", "W", "2", tool});
    EXPECT_EQ(refused.code(), 1);
    EXPECT_EQ(refused.err, "zarvogen: \"" + tool + "\" is wrapped already (\"" + wrapped +
                               "\" exists); --force makes its launcher anew\n");
    EXPECT_EQ(test::readFile(tool), launcher);
    EXPECT_EQ(test::readFile(wrapped), original);

    ASSERT_EQ(zarvogen({"wrap", "--force", "--set", "W", "3", tool}).code(), 0);
    EXPECT_EQ(started(tool, "tool"), (std::vector<std::string>{"arg tool", "env W=3"}));
    EXPECT_EQ(test::readFile(wrapped), original);

    const std::string upgraded = original + "upgraded";
    test::writeFile(tool, upgraded, 0755);
    ASSERT_EQ(zarvogen({"wrap", "--force", "--set", "W", "4", tool}).code(), 0);
    EXPECT_EQ(test::readFile(wrapped), upgraded);
    EXPECT_EQ(started(tool, "tool"), (std::vector<std::string>{"arg tool", "env W=4"}));
    EXPECT_EQ(entries(dir / "bin"), (std::vector<std::string>{".tool-wrapped", "tool"}));
}

// Stopped with its launcher written but not in place, or failing then, a wrap leaves the
// program where it was and nothing beside it.
TEST_F(Wrap, InterruptedLeavesTheProgram) {
    const std::string flag = dir / "paused";
    test::Options o{test::cleanEnv(dir.path()), dir.path(), ""};
    o.prefix = test::faults({"--pause-at-fsync", flag});
    test::Child child(test::producerBinary(), {"zarvogen", "wrap", tool}, o);
    const pid_t producer = test::pausedAt(flag);
    ASSERT_NE(producer, 0) << "the save never reached its pause";
    ASSERT_EQ(kill(producer, SIGTERM), 0);
    ASSERT_EQ(unlink(flag.c_str()), 0);
    EXPECT_EQ(child.wait().signal(), SIGTERM);
    EXPECT_EQ(test::readFile(tool), original);
    EXPECT_EQ(entries(dir / "bin"), std::vector<std::string>{"tool"});

    // No template: nothing was begun.
    const test::Run failed = zarvogen({"wrap", "--template", dir / "none", tool});
    EXPECT_EQ(failed.code(), 1);
    EXPECT_EQ(test::readFile(tool), original);
    EXPECT_EQ(entries(dir / "bin"), std::vector<std::string>{"tool"});
}

// Where hard links fail, a checked copy takes the link's place.
TEST_F(Wrap, WithoutHardLinks) {
    test::Options o{test::cleanEnv(dir.path()), dir.path(), ""};
    o.prefix = test::faults({"--fail-links"});
    const test::Run r =
        test::run(test::producerBinary(), {"zarvogen", "wrap", "--set", "W", "c", tool}, o);
    ASSERT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(test::readFile(wrapped), original);
    struct stat info {};
    ASSERT_EQ(stat(wrapped.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    EXPECT_EQ(started(tool, "tool"), (std::vector<std::string>{"arg tool", "env W=c"}));
}

// What cannot be wrapped is refused and left as it was.
TEST_F(Wrap, Refusals) {
    ASSERT_EQ(chmod(tool.c_str(), 04755), 0);
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"wrap", tool},
         "zarvogen: cannot wrap '" + tool +
             "': it runs with rights of its own (setuid, setgid or file capabilities)\n"},
        {{"wrap", dir / "bin"},
         "zarvogen: cannot wrap '" + dir / "bin" + "': not a regular file\n"},
        {{"wrap", dir / "missing"},
         "zarvogen: cannot wrap '" + dir / "missing" + "': No such file or directory\n"},
        {{"wrap"}, "zarvogen: wrap needs PROGRAM (see zarvogen wrap --help)\n"},
    };
    for (const auto& c : cases) {
        const test::Run r = zarvogen(c.args);
        EXPECT_EQ(r.code(), c.args.size() == 1 ? 2 : 1);
        EXPECT_EQ(r.err, c.error);
    }
    EXPECT_EQ(test::readFile(tool), original);
    EXPECT_EQ(entries(dir / "bin"), std::vector<std::string>{"tool"});
}

// A program replaced while it is being wrapped, before its second name is made or just before the
// launcher takes its place, is never lost: the wrap stops, undoes its link, and PROGRAM is the
// new file.
TEST_F(Wrap, ProgramReplacedMeanwhile) {
    for (const char* pause : {"--pause-at-fsync", "--pause-at-exchange"}) {
        SCOPED_TRACE(pause);
        test::writeFile(tool, original, 0750);
        unlink(wrapped.c_str());
        const std::string flag = dir / "paused", replacement = dir / "bin/new";
        test::Options o{test::cleanEnv(dir.path()), dir.path(), ""};
        o.prefix = test::faults({pause, flag});
        test::Child child(test::producerBinary(), {"zarvogen", "wrap", tool}, o);
        const pid_t producer = test::pausedAt(flag);
        ASSERT_NE(producer, 0) << "the wrap never reached its pause";
        test::writeFile(replacement, "installed meanwhile", 0755);
        ASSERT_EQ(rename(replacement.c_str(), tool.c_str()), 0);
        ASSERT_EQ(unlink(flag.c_str()), 0);
        const test::Run r = child.wait();
        EXPECT_EQ(r.code(), 1);
        EXPECT_EQ(r.err, changed);
        EXPECT_EQ(test::readFile(tool), "installed meanwhile");
        EXPECT_EQ(entries(dir / "bin"), std::vector<std::string>{"tool"});
    }
}

// Two wraps --force at once after an upgrade end consistent: the new program is the one moved
// aside, PROGRAM is a launcher of it, and nothing else is left, whichever of the two wins.
TEST_F(Wrap, ConcurrentForcedWraps) {
    ASSERT_EQ(zarvogen({"wrap", "--set", "W", "0", tool}).code(), 0);
    for (int pair = 0; pair < 200; ++pair) {
        const std::string upgraded = original + "upgrade " + std::to_string(pair);
        test::writeFile(dir / "bin/new", upgraded, 0755);
        ASSERT_EQ(rename((dir / "bin/new").c_str(), tool.c_str()), 0);
        test::Options o{test::cleanEnv(dir.path()), dir.path(), ""};
        test::Child first(test::producerBinary(),
                          {"zarvogen", "wrap", "--force", "--set", "W", "1", tool}, o);
        test::Child second(test::producerBinary(),
                           {"zarvogen", "wrap", "--force", "--set", "W", "2", tool}, o);
        const test::Run a = first.wait(), b = second.wait();
        ASSERT_TRUE(a.code() == 0 || b.code() == 0) << a.err << b.err;
        ASSERT_EQ(test::readFile(wrapped), upgraded) << "pair " << pair;
        const std::vector<std::string> records = started(tool, "tool");
        ASSERT_EQ(records.size(), 2u) << "pair " << pair;
        EXPECT_TRUE(records[1] == "env W=1" || records[1] == "env W=2") << records[1];
        ASSERT_EQ(entries(dir / "bin"), (std::vector<std::string>{".tool-wrapped", "tool"}))
            << "pair " << pair;
    }
}

// A launcher is never wrapped onto itself: one whose moved-aside program is missing is refused,
// and a forced wrap of a launcher it cannot read (execute-only, as a user) is an error, never
// taken for an upgrade.
TEST_F(Wrap, NeverALauncherOfItself) {
    ASSERT_EQ(zarvogen({"wrap", tool}).code(), 0);
    const std::string launcher = test::readFile(tool);
    ASSERT_EQ(unlink(wrapped.c_str()), 0);
    const test::Run missing = zarvogen({"wrap", tool});
    EXPECT_EQ(missing.code(), 1);
    EXPECT_EQ(missing.err, "zarvogen: \"" + tool +
                               "\" is a launcher whose original is missing (\"" + wrapped +
                               "\"); wrapped, it would start itself: put the program back in its "
                               "place first\n");
    EXPECT_EQ(test::readFile(tool), launcher);
    EXPECT_EQ(entries(dir / "bin"), std::vector<std::string>{"tool"});

    if (geteuid() != 0) GTEST_SKIP() << "needs root to wrap as another user";
    test::writeFile(wrapped, original, 0755);
    ASSERT_EQ(chmod(tool.c_str(), 0111), 0);
    for (const std::string& path : {dir.path(), dir / "bin", tool, wrapped})
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    test::Options o{test::cleanEnv(dir.path()), dir.path(), ""};
    o.prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const test::Run r = test::run(test::producerBinary(), {"zarvogen", "wrap", "--force", tool}, o);
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.err, "zarvogen: cannot tell whether \"" + tool + "\" is a launcher: cannot open '" +
                         tool + "': Permission denied\n");
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    EXPECT_EQ(test::readFile(tool), launcher);
    EXPECT_EQ(test::readFile(wrapped), original);
}

// A wrap stopped between its link and its rename (or a link made by hand) left the program
// with its second name already: the wrap finishes, says so, and leaves no stray link.
TEST_F(Wrap, SecondNameAlreadyThere) {
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "plain");
        test::writeFile(tool, original, 0750);
        unlink(wrapped.c_str());
        ASSERT_EQ(link(tool.c_str(), wrapped.c_str()), 0);
        std::vector<std::string> args{"wrap", "--set", "W", "s", tool};
        if (force) args.insert(args.begin() + 1, "--force");
        const test::Run r = zarvogen(args);
        ASSERT_EQ(r.code(), 0) << r.err;
        EXPECT_EQ(r.err, "zarvogen: warning: \"" + wrapped + "\" is another name of \"" + tool +
                             "\" already; it is kept as the original\n");
        EXPECT_EQ(test::readFile(wrapped), original);
        EXPECT_EQ(started(tool, "tool"), (std::vector<std::string>{"arg tool", "env W=s"}));
        EXPECT_EQ(entries(dir / "bin"), (std::vector<std::string>{".tool-wrapped", "tool"}));
    }
}

// The launcher lets in exactly whom the program let in: its mode, group and access control
// list, not the list's mask read as group bits.
TEST_F(Wrap, KeepsTheAccessList) {
    if (access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "needs setfacl (Debian's acl)";
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the program another group";
    ASSERT_EQ(chown(tool.c_str(), 0, 65534), 0);
    ASSERT_EQ(chmod(tool.c_str(), 0700), 0);
    const test::Options o{test::cleanEnv(dir.path()), dir.path(), ""};
    const test::Run set = test::run("/usr/bin/setfacl", {"setfacl", "-m", "u:65534:rwx", tool}, o);
    if (set.code() != 0) GTEST_SKIP() << "no ACLs here: " << set.err;
    const std::string before = acl(tool);
    ASSERT_NE(before.find("user:65534:rwx\n"), std::string::npos) << before;
    const test::Run r = zarvogen({"wrap", tool});
    ASSERT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(acl(tool), before);
    EXPECT_EQ(acl(wrapped), before);
    struct stat info {};
    ASSERT_EQ(stat(tool.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0770u);  // the mask stands in the group bits, as before
    EXPECT_EQ(info.st_gid, 65534u);
}

// A user wrapping a program of a group the user is in keeps that group; where the user may not,
// the wrap is refused if the group the launcher would get instead gains rights others lack.
TEST_F(Wrap, KeepsTheGroupAsAUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to wrap as another user";
    constexpr gid_t Staff = 50;
    for (const std::string& path : {dir.path(), dir / "bin"})
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    const auto wrapAs = [&](const std::vector<std::string>& groups, unsigned mode) {
        unlink(wrapped.c_str());
        test::writeFile(tool, original, mode);
        EXPECT_EQ(chown(tool.c_str(), 65534, Staff), 0);
        EXPECT_EQ(chmod(tool.c_str(), mode), 0);
        test::Options o{test::cleanEnv(dir.path()), dir.path(), ""};
        o.prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534"};
        o.prefix.insert(o.prefix.end(), groups.begin(), groups.end());
        return test::run(test::producerBinary(), {"zarvogen", "wrap", tool}, o);
    };
    const test::Run member = wrapAs({"--groups=" + std::to_string(Staff)}, 0750);
    ASSERT_EQ(member.code(), 0) << member.err;
    struct stat info {};
    ASSERT_EQ(stat(tool.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, Staff);
    EXPECT_EQ(info.st_mode & 0777, 0750u);

    const test::Run outsider = wrapAs({"--clear-groups"}, 0750);
    EXPECT_EQ(outsider.code(), 1);
    EXPECT_EQ(outsider.err,
              "zarvogen: cannot keep the group of '" + tool + "': Operation not permitted\n");
    EXPECT_EQ(test::readFile(tool), original);
    EXPECT_EQ(entries(dir / "bin"), std::vector<std::string>{"tool"});
    // Where the group has no more rights than others, the launcher may take the user's group.
    EXPECT_EQ(wrapAs({"--clear-groups"}, 0755).code(), 0);
}

// A launcher whose real path is longer than it can learn cannot find itself: create and wrap
// refuse to make one that would need to (a relative target), and make one that does not.
TEST_F(Wrap, DirectoryTooDeep) {
    // 20 levels of 250 bytes: more than PATH_MAX, reached one step at a time (a shell's cd
    // would give up on the whole path).
    const std::string name(250, 'd');
    const std::string deep =
        "import os, shutil, sys\n"
        "os.chdir(sys.argv[1])\n"
        "for _ in range(20):\n"
        "    os.makedirs(sys.argv[2], exist_ok=True)\n"
        "    os.chdir(sys.argv[2])\n"
        "shutil.copy(sys.argv[3], 'tool')\n"
        "os.execv(sys.argv[4], sys.argv[4:])\n";
    const auto inDeep = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{
            "python3", "-c", deep, dir.path(), name, test::probeBinary(), test::producerBinary()};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::run("/usr/bin/python3", argv, {test::cleanEnv(dir.path()), dir.path(), ""});
    };
    const std::string tooLong =
        "zarvogen: \"L\": its real path is too long for the launcher to "
        "find itself\n";
    const test::Run relative = inDeep({"create", "L", "t"});
    EXPECT_EQ(relative.code(), 1);
    EXPECT_EQ(relative.err, tooLong);
    const test::Run wrapped = inDeep({"wrap", "tool"});
    EXPECT_EQ(wrapped.code(), 1);
    EXPECT_EQ(wrapped.err,
              "zarvogen: \"tool\": its real path is too long for the launcher to "
              "find itself\n");
    const test::Run absolute = inDeep({"create", "L", "/bin/true"});
    EXPECT_EQ(absolute.code(), 0) << absolute.err;
    test::run("/bin/rm", {"rm", "-rf", dir / name}, {test::cleanEnv(dir.path()), "", ""});
}

// The whitespace-split options give the probe what one --add-arg, --prefix and so on per word
// would.
TEST_F(Wrap, SplitFlagsAndLists) {
    const std::string l = dir / "l";
    ASSERT_EQ(zarvogen({"create", "--add-flags", " -a\t-b  ${ZARVO_DIR}/x ", "--append-flags",
                        "y z", "--add-flags", "", "--prefix-each", "P", ":", "a b c",
                        "--suffix-each", "S", "::", "a\nb", l, test::probeBinary(), "lead"})
                  .code(),
              0);
    EXPECT_EQ(started(l, "l", "P,S", {"P=old", "S=old"}),
              (std::vector<std::string>{"arg " + test::probeBinary(), "arg lead", "arg -a",
                                        "arg -b", "arg " + dir.path() + "/x", "arg y", "arg z",
                                        "env P=c:b:a:old", "env S=old::a::b"}));
}

// A prefix already there moves to the front instead of coming twice, also when a launcher
// starts itself again; what would add an empty element is a usage error; the unchecked forms
// write what they are given.
TEST_F(Wrap, NoDuplicateOrEmptyElements) {
    const std::string l = dir / "l";
    const std::string again =
        "if [ \"$1\" -lt 3 ]; then exec \"" + l + "\" $(($1 + 1)); else echo \"$PATH\"; fi";
    ASSERT_EQ(
        zarvogen({"create", "--prefix", "PATH", ":", "/opt/x/bin", l, "/bin/sh", "-c", again, "sh"})
            .code(),
        0);
    const test::Run thrice = test::run(l, {"l", "1"}, {test::cleanEnv(dir.path()), "", ""});
    EXPECT_EQ(thrice.out, "/opt/x/bin:/usr/bin:/bin\n");

    ASSERT_EQ(
        zarvogen({"create", "--force", "--prefix", "V", ":", "/usr/local/bin", "--prefix-unchecked",
                  "LUA_PATH", ";", "/usr/share/lua/?.lua;;", l, test::probeBinary()})
            .code(),
        0);
    EXPECT_EQ(
        started(l, "l", "V,LUA_PATH", {"V=/usr/bin:/usr/local/bin", "LUA_PATH=x"}),
        (std::vector<std::string>{"arg " + test::probeBinary(), "env V=/usr/local/bin:/usr/bin",
                                  "env LUA_PATH=/usr/share/lua/?.lua;;;x"}));

    for (const std::vector<std::string>& option :
         {std::vector<std::string>{"--prefix", "E", ":", ""},
          {"--prefix", "PATH", ":", "/usr/bin:"},
          {"--suffix", "E", ":", ":a"},
          {"--prefix", "E", ":", "a::b"},
          {"--prefix", "E", "", "a"},
          {"--prefix-each", "E", ":", "a :b"}}) {
        std::vector<std::string> args{"create"};
        args.insert(args.end(), option.begin(), option.end());
        args.insert(args.end(), {dir / "new", "/bin/true"});
        const test::Run r = zarvogen(args);
        EXPECT_EQ(r.code(), 2) << option[0] << " " << option[3];
        EXPECT_EQ(r.err.rfind("zarvogen: " + option[0] + " ", 0), 0u) << r.err;
        EXPECT_FALSE(test::exists(dir / "new"));
    }
}

// A template from before the checked affixes refuses the unchecked ones, and show predicts
// what its prefix does: add the value again.
TEST_F(Wrap, OlderTemplates) {
    std::string bytes = test::readFile(test::launcherBinary());
    const std::string listed = " prefix-unchecked suffix-unchecked";
    const std::size_t at = bytes.find(listed);
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = bytes.find('\0', at);
    bytes.replace(at, end - at,
                  bytes.substr(at + listed.size(), end - at - listed.size()) +
                      std::string(listed.size(), '\0'));
    test::writeFile(dir / "old", bytes, 0755);
    const test::Run refused = zarvogen({"create", "--template", dir / "old", "--prefix-unchecked",
                                        "V", ":", "a", dir / "l", "/bin/true"});
    EXPECT_EQ(refused.code(), 1);
    EXPECT_EQ(refused.err, "zarvogen: template \"" + dir / "old" +
                               "\" does not perform --prefix-unchecked: make the launcher from a "
                               "newer template\n");
    ASSERT_EQ(zarvogen({"create", "--template", dir / "old", "--prefix", "V", ":", "a", dir / "l",
                        "/bin/true"})
                  .code(),
              0);
    const test::Run shown = zarvogen({"show", "--plan", dir / "l"}, {"V=a"});
    ASSERT_EQ(shown.code(), 0) << shown.err;
    EXPECT_EQ(nlohmann::json::parse(shown.out)["env"]["V"], "a:a");
}

// --parents makes OUTPUT's directories as mkdir -p does, and a failure after them leaves no
// OUTPUT.
TEST_F(Wrap, CreateParents) {
    const test::Run made = zarvogen({"create", "-p", "a/b/c/L", "/bin/true"});
    ASSERT_EQ(made.code(), 0) << made.err;
    struct stat info {};
    ASSERT_EQ(stat((dir / "a/b").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(test::run(dir / "a/b/c/L", {"L"}, {test::cleanEnv(dir.path()), "", ""}).code(), 0);

    EXPECT_EQ(
        zarvogen({"create", "--parents", "--template", dir / "none", "x/L", "/bin/true"}).code(),
        1);
    EXPECT_FALSE(test::exists(dir / "x/L"));
    EXPECT_EQ(zarvogen({"create", "-p", "y/L", "/bin/true", std::string(2048, 'a')}).code(), 1);
    EXPECT_FALSE(test::exists(dir / "y/L"));
    const test::Run notDirectory = zarvogen({"create", "-p", "bin/tool/L", "/bin/true"});
    EXPECT_EQ(notDirectory.code(), 1);
    EXPECT_EQ(notDirectory.err, "zarvogen: cannot make directory 'bin/tool': Not a directory\n");
}

}  // namespace

namespace {

// A #! script is started by its interpreter, which the system gives the
// script's path: through its launcher, $0 is the moved file, whatever name
// the caller used. wrap, show and --plan say so.
TEST_F(Wrap, ScriptSeesItsOwnPathAsDollarZero) {
    test::writeFile(tool, "#!/bin/sh\necho \"$0\"\n", 0755);
    const test::Run r = zarvogen({"wrap", tool});
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(r.err, "zarvogen: warning: \"" + tool +
                         "\" is a #! script: its interpreter is given "
                         "the path \"" +
                         wrapped +
                         "\", which the script sees as $0, not the name it "
                         "is called by\n");
    const test::Run ran = test::run(tool, {"tool"}, {test::cleanEnv(dir.path()), "", ""});
    EXPECT_EQ(ran.out, wrapped + "\n");
    const test::Run shown = zarvogen({"show", tool});
    EXPECT_NE(shown.out.find("script:   \"#!/bin/sh\": its interpreter gets the target's path"),
              std::string::npos)
        << shown.out;
    const nlohmann::json plan = nlohmann::json::parse(zarvogen({"show", "--plan", tool}).out);
    EXPECT_EQ(plan["interpreter"], "/bin/sh");

    // A program is no script, and nothing is said.
    test::writeFile(dir / "bin/prog", original, 0755);
    const test::Run program = zarvogen({"wrap", dir / "bin/prog"});
    EXPECT_EQ(program.err, "");
    EXPECT_FALSE(nlohmann::json::parse(zarvogen({"show", "--plan", dir / "bin/prog"}).out)
                     .contains("interpreter"));
}

// show tells a wrap by the file itself, also through a link of another name, and names what
// the operations without values do; --plan says whether the launcher adopts orphans.
TEST_F(Wrap, ShownThroughALink) {
    ASSERT_EQ(zarvogen({"wrap", "--resolve-argv0", tool}).code(), 0);
    ASSERT_EQ(symlink(tool.c_str(), (dir / "other-name").c_str()), 0);
    for (const std::string& name : {tool, dir / "other-name"}) {
        SCOPED_TRACE(name);
        const test::Run shown = zarvogen({"show", name});
        EXPECT_NE(shown.out.find("wraps:    the program moved aside by zarvogen wrap\n"),
                  std::string::npos)
            << shown.out;
        // A flag operation is shown as stored, by its name.
        EXPECT_NE(shown.out.find("\nargv0-resolve\n"), std::string::npos) << shown.out;
        EXPECT_EQ(nlohmann::json::parse(zarvogen({"show", "--plan", name}).out)["subreaper"],
                  false);
    }
#ifndef ZARVO_TEST_PORTABLE_SIGNALS
    ASSERT_EQ(zarvogen({"wrap", "--force", "--subreaper", tool}).code(), 0);
    EXPECT_EQ(nlohmann::json::parse(zarvogen({"show", "--plan", tool}).out)["subreaper"], true);
#endif
}

}  // namespace

namespace {

// A PROGRAM that is a symbolic link is judged as the link and as what it resolves to: a link
// to the file the wrap moves aside or replaces is refused, with and without --force, since set
// aside it would take the original's name; any other link is wrapped as the name it is.
TEST_F(Wrap, LinksJudgedByWhatTheyResolveTo) {
    const std::string elsewhere = dir / "elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    const auto reset = [&] {
        test::run("/bin/rm", {"rm", "-rf", dir / "bin", elsewhere + "/l"},
                  {test::cleanEnv(dir.path()), "", ""});
        EXPECT_EQ(mkdir((dir / "bin").c_str(), 0755), 0);
    };
    const std::string refused = "zarvogen: \"" + tool + "\" is a link to its own original (\"" +
                                wrapped + "\"); remove the link or restore the program first\n";
    for (const bool force : {false, true}) {
        for (const char* via : {".tool-wrapped", "chain"}) {
            SCOPED_TRACE(std::string(via) + (force ? " --force" : ""));
            reset();
            test::writeFile(wrapped, original, 0755);
            if (std::string(via) == "chain") {
                ASSERT_EQ(symlink(".tool-wrapped", (dir / "bin/step").c_str()), 0);
                ASSERT_EQ(symlink("step", tool.c_str()), 0);
            } else {
                ASSERT_EQ(symlink(".tool-wrapped", tool.c_str()), 0);
            }
            std::vector<std::string> args{"wrap", tool};
            if (force) args.insert(args.begin() + 1, "--force");
            const test::Run r = zarvogen(args);
            EXPECT_EQ(r.code(), 1);
            EXPECT_EQ(r.err, refused);
            EXPECT_EQ(test::readFile(wrapped), original);
            EXPECT_EQ(started(tool, "tool"), (std::vector<std::string>{"arg tool", "env W unset"}));
        }
    }

    // A link to a program elsewhere moves aside as the link, which still finds it.
    reset();
    test::writeFile(elsewhere + "/real", original, 0755);
    ASSERT_EQ(symlink("../elsewhere/real", tool.c_str()), 0);
    const test::Run linked = zarvogen({"wrap", "--set", "W", "l", tool});
    ASSERT_EQ(linked.code(), 0) << linked.err;
    EXPECT_EQ(linked.err, "");
    struct stat info {};
    ASSERT_EQ(lstat(wrapped.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(started(tool, "tool"), (std::vector<std::string>{"arg tool", "env W=l"}));
    EXPECT_EQ(test::readFile(elsewhere + "/real"), original);

    // A link to a launcher elsewhere becomes a launcher in front of that one.
    reset();
    ASSERT_EQ(zarvogen({"create", "--set", "V", "v", elsewhere + "/l", elsewhere + "/real"}).code(),
              0);
    ASSERT_EQ(symlink((elsewhere + "/l").c_str(), tool.c_str()), 0);
    ASSERT_EQ(zarvogen({"wrap", "--set", "W", "w", tool}).code(), 0);
    EXPECT_EQ(started(tool, "tool", "V,W"),
              (std::vector<std::string>{"arg " + elsewhere + "/real", "env V=v", "env W=w"}));

    // A program in a linked directory is wrapped where the directory is.
    reset();
    test::writeFile(elsewhere + "/prog", original, 0755);
    ASSERT_EQ(symlink(elsewhere.c_str(), (dir / "linked").c_str()), 0);
    ASSERT_EQ(zarvogen({"wrap", "--set", "W", "d", dir / "linked/prog"}).code(), 0);
    EXPECT_EQ(test::readFile(elsewhere + "/.prog-wrapped"), original);
    EXPECT_EQ(started(dir / "linked/prog", "prog"),
              (std::vector<std::string>{"arg prog", "env W=d"}));
}

// No launcher is made whose target is itself, which would start itself up to the process
// limit: not by create, not by a wrap whose original is a link to PROGRAM; show says so of
// one made by hand.
TEST_F(Wrap, NeverItsOwnTarget) {
    const std::string itself =
        "zarvogen: \"L\": its target is the launcher itself, which would "
        "start itself again and again, up to the process limit\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"create", "L", "./L"}, {"create", "L", dir / "L"}}) {
        const test::Run r = zarvogen(args);
        EXPECT_EQ(r.code(), 1);
        EXPECT_EQ(r.err, itself);
        EXPECT_FALSE(test::exists(dir / "L"));
    }
    ASSERT_EQ(zarvogen({"create", "L", "/bin/true"}).code(), 0);
    const std::string made = test::readFile(dir / "L");
    EXPECT_EQ(zarvogen({"create", "--force", "L", "L"}).err, itself);
    EXPECT_EQ(test::readFile(dir / "L"), made);

    ASSERT_EQ(zarvogen({"wrap", tool}).code(), 0);
    ASSERT_EQ(unlink(wrapped.c_str()), 0);
    ASSERT_EQ(symlink("tool", wrapped.c_str()), 0);
    const test::Run forced = zarvogen({"wrap", "--force", tool});
    EXPECT_EQ(forced.code(), 1);
    EXPECT_EQ(forced.err,
              "zarvogen: \"" + tool +
                  "\": its target is the launcher itself, which would start itself again and "
                  "again, up to the process limit\n");

    // A launcher pointed at itself by hand.
    ZarvoData data;
    data.setApp(ZarvoPath("self"));
    test::makeLauncher(dir / "self", data);
    const test::Run shown = zarvogen({"show", dir / "self"});
    EXPECT_NE(shown.out.find("resolved: \"" + dir.path() +
                             "/self\" (the launcher itself: it would start itself again and "
                             "again, up to the process limit)\n"),
              std::string::npos)
        << shown.out;
}

// A copy of the built launcher that says it runs on another CPU (arm64), as a template.
std::string foreignTemplate(const std::string& path) {
    std::string bytes = test::readFile(test::launcherBinary());
    bytes[18] = static_cast<char>(183);
    bytes[19] = 0;
    test::writeFile(path, bytes, 0755);
    return path;
}

// A minimal Windows console program for x86-64 whose one section holds `body`.
std::string windowsProgram(const std::string& body) {
    std::string file(512, '\0');
    const auto put = [&](std::size_t at, std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) file[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
    };
    file.replace(0, 2, "MZ");
    put(60, 64, 4);  // e_lfanew
    file.replace(64, 4, std::string("PE\0\0", 4));
    put(68, 0x8664, 2);                                         // machine
    put(70, 1, 2);                                              // one section
    put(84, 240, 2);                                            // the optional header's size
    put(88, 0x20b, 2);                                          // PE32+
    put(88 + 68, 3, 2);                                         // the console subsystem
    put(328 + 8, static_cast<std::uint32_t>(body.size()), 4);   // its size in memory
    put(328 + 16, static_cast<std::uint32_t>(body.size()), 4);  // and in the file
    put(328 + 20, 512, 4);                                      // where in the file
    return file + body;
}

// A Windows template at `path` that carries this launcher's marker and an
// area, so the producer takes it for a Windows launcher.
void writeWindowsTemplate(const std::string& path) {
    const std::string launcher = test::readFile(test::launcherBinary());
    const std::size_t marker = launcher.find("zarvo-members: ");
    ASSERT_NE(marker, std::string::npos);
    test::writeFile(
        path,
        windowsProgram(launcher.substr(marker, launcher.find('\0', marker) + 1 - marker) +
                       R"({"app":"x","args":[],"env":[]})" + std::string(2048, '\0')),
        0755);
}

// wrap puts no launcher of another system or CPU in a program's place, where it could not
// run; create, whose job making launchers for other systems is, warns where a local program
// would be started by one.
TEST_F(Wrap, TemplateOfAnotherSystem) {
    const std::string arm = foreignTemplate(dir / "arm64-zarvo");
    const std::string launcher = test::readFile(test::launcherBinary());
    const std::string windows = dir / "zarvo.exe";
    ASSERT_NO_FATAL_FAILURE(writeWindowsTemplate(windows));
    test::writeFile(dir / "bin/script", "#!/bin/sh\necho hi\n", 0755);
    const std::string native = "an ELF program for x86-64, 64-bit little-endian";
    if (ZarvoMapped::machine(launcher.substr(0, 64)) != native ||
        ZarvoMapped::machine(original.substr(0, 64)) != native)
        GTEST_SKIP() << "the cases name x86-64 launchers and programs";
    const struct {
        std::string program, templatePath, error;
    } cases[] = {
        {tool, arm,
         "zarvogen: cannot wrap '" + tool + "': it is " + native + ", but the template \"" + arm +
             "\" is an ELF program for arm64, 64-bit little-endian; a launcher in its place could "
             "not run where it runs\n"},
        {tool, windows,
         "zarvogen: cannot wrap '" + tool + "': it is " + native + ", but the template \"" +
             windows +
             "\" is a Windows program for x86-64; a launcher in its place could not run where it "
             "runs\n"},
        {dir / "bin/script", windows,
         "zarvogen: cannot wrap '" + dir / "bin/script" +
             "': it is no Windows program, but the template \"" + windows +
             "\" is a Windows program for x86-64, which starts nothing else\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templatePath);
        const std::string before = test::readFile(c.program);
        const test::Run r = zarvogen({"wrap", "--template", c.templatePath, c.program});
        EXPECT_EQ(r.code(), 1);
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(test::readFile(c.program), before);
    }
    EXPECT_EQ(entries(dir / "bin"), (std::vector<std::string>{"script", "tool"}));

    const test::Run made = zarvogen({"create", "--template", arm, dir / "l", tool});
    EXPECT_EQ(made.code(), 0);
    EXPECT_EQ(made.err, "zarvogen: warning: target \"" + tool + "\" is " + native +
                            ", but the template an ELF program for arm64, 64-bit little-endian\n");
    EXPECT_EQ(zarvogen({"create", "--template", arm, dir / "m", "/opt/arm64/tool"}).err,
              "zarvogen: warning: target \"/opt/arm64/tool\" does not exist\n");
}

// No first word of a Windows command line can hold a quote, so create refuses such an argv0 for
// a Windows launcher, and takes it for another.
TEST_F(Wrap, WindowsFirstWordHoldsNoQuote) {
    const std::string windows = dir / "zarvo.exe";
    ASSERT_NO_FATAL_FAILURE(writeWindowsTemplate(windows));
    const test::Run refused =
        zarvogen({"create", "--template", windows, "--argv0", "x\"y z", dir / "t.exe", "C:/t.exe"});
    EXPECT_EQ(refused.code(), 2);
    EXPECT_EQ(refused.err,
              "zarvogen: --argv0 \"x\\\"y z\": the first word of a Windows command "
              "line cannot hold a double quote\n");
    EXPECT_FALSE(test::exists(dir / "t.exe"));
    EXPECT_EQ(
        zarvogen({"create", "--template", windows, "--argv0", "dir x\\", dir / "t.exe", "C:/t.exe"})
            .code(),
        0);
    EXPECT_EQ(zarvogen({"create", "--argv0", "x\"y z", dir / "l", "/bin/true"}).code(), 0);
}

// The launcher lets in exactly whom the program let in, also where the directory's default
// access list would give a new file more: a program without a list gets a launcher without one,
// and so does its checked copy.
TEST_F(Wrap, NoInheritedAccessList) {
    if (access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "needs setfacl (Debian's acl)";
    const test::Options o{test::cleanEnv(dir.path()), dir.path(), ""};
    const test::Run set =
        test::run("/usr/bin/setfacl", {"setfacl", "-d", "-m", "u:65534:rwx", dir / "bin"}, o);
    if (set.code() != 0) GTEST_SKIP() << "no ACLs here: " << set.err;
    for (const bool links : {true, false}) {
        SCOPED_TRACE(links ? "linked" : "copied");
        unlink(wrapped.c_str());
        test::writeFile(dir / "plain", original, 0750);
        ASSERT_EQ(rename((dir / "plain").c_str(), tool.c_str()), 0);
        const std::string before = acl(tool);
        ASSERT_EQ(before.find("65534"), std::string::npos) << before;
        test::Options wrapping = o;
        if (!links) wrapping.prefix = test::faults({"--fail-links"});
        const test::Run r =
            test::run(test::producerBinary(),
                      {"zarvogen", "wrap", "--set", "API_TOKEN", "secret", tool}, wrapping);
        ASSERT_EQ(r.code(), 0) << r.err;
        EXPECT_EQ(acl(tool), before);
        EXPECT_EQ(acl(wrapped), before);
        struct stat info {};
        ASSERT_EQ(stat(tool.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0750u);
    }
}

// A user who may not link the program (fs.protected_hardlinks, a file of root's) wraps it with a
// checked copy, which keeps the program's group and access list as the launcher does: neither
// the user's group gains on the original, nor do the program's group and entries lose it.
TEST_F(Wrap, CheckedCopyKeepsGroupAndAccessList) {
    if (access("/usr/bin/setfacl", X_OK) != 0) GTEST_SKIP() << "needs setfacl (Debian's acl)";
    if (geteuid() != 0) GTEST_SKIP() << "needs root to wrap as another user";
    constexpr gid_t Staff = 50;
    for (const std::string& path : {dir.path(), dir / "bin"})
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(tool.c_str(), 0, Staff), 0);
    ASSERT_EQ(chmod(tool.c_str(), 0750), 0);
    const test::Options o{test::cleanEnv(dir.path()), dir.path(), ""};
    const test::Run set = test::run("/usr/bin/setfacl", {"setfacl", "-m", "u:65533:rx", tool}, o);
    if (set.code() != 0) GTEST_SKIP() << "no ACLs here: " << set.err;
    const std::string before = acl(tool);
    test::Options user = o;
    user.prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                   "--groups=" + std::to_string(Staff)};
    const std::vector<std::string> hook = test::faults({"--fail-links"});
    user.prefix.insert(user.prefix.end(), hook.begin(), hook.end());
    const test::Run r = test::run(test::producerBinary(), {"zarvogen", "wrap", tool}, user);
    ASSERT_EQ(r.code(), 0) << r.err;
    struct stat info {};
    ASSERT_EQ(stat(wrapped.c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, Staff);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    EXPECT_EQ(acl(wrapped), before);
    EXPECT_EQ(test::readFile(wrapped), original);
}

// A program whose rights change while it is wrapped (install writes a file 0600, then sets its
// mode) stops the wrap, checked just before the launcher takes its place: nothing gets the
// passing rights.
TEST_F(Wrap, RightsChangedMeanwhile) {
    const std::string flag = dir / "paused";
    test::Options o{test::cleanEnv(dir.path()), dir.path(), ""};
    o.prefix = test::faults({"--pause-at-exchange", flag});
    test::Child child(test::producerBinary(), {"zarvogen", "wrap", tool}, o);
    ASSERT_NE(test::pausedAt(flag), 0) << "the wrap never reached its pause";
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    ASSERT_EQ(unlink(flag.c_str()), 0);
    const test::Run r = child.wait();
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.err, changed);
    EXPECT_EQ(test::readFile(tool), original);
    EXPECT_EQ(entries(dir / "bin"), std::vector<std::string>{"tool"});
    struct stat info {};
    ASSERT_EQ(stat(tool.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
}

// On an overlay whose upper layer is another file system (a read-only root with a tmpfs over
// it), a new link to a file of the lower layer reports another device and inode than the file's
// own name: the wrap takes a checked copy there, and works.
TEST_F(Wrap, OverlayOfTwoFileSystems) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount an overlay";
    for (const char* name : {"lower", "upper", "merged"})
        ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "lower/bin").c_str(), 0755), 0);
    test::writeFile(dir / "lower/bin/tool", original, 0755);
    const test::Options o{test::cleanEnv(dir.path()), dir.path(), ""};
    const auto mount = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{"mount"};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::run("/bin/mount", argv, o);
    };
    const test::Run tmpfs = mount({"-t", "tmpfs", "tmpfs", dir / "upper"});
    if (tmpfs.code() != 0) GTEST_SKIP() << "cannot mount a tmpfs here: " << tmpfs.err;
    ASSERT_EQ(mkdir((dir / "upper/u").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "upper/w").c_str(), 0755), 0);
    const test::Run overlay = mount({"-t", "overlay", "overlay", "-o",
                                     "lowerdir=" + dir / "lower" + ",upperdir=" + dir / "upper/u" +
                                         ",workdir=" + dir / "upper/w",
                                     dir / "merged"});
    if (overlay.code() == 0) {
        const std::string program = dir / "merged/bin/tool";
        const test::Run first = zarvogen({"wrap", "--set", "W", "1", program});
        EXPECT_EQ(first.code(), 0) << first.err;
        const test::Run again = zarvogen({"wrap", "--force", "--set", "W", "2", program});
        EXPECT_EQ(again.code(), 0) << again.err;
        EXPECT_EQ(test::readFile(dir / "merged/bin/.tool-wrapped"), original);
        EXPECT_EQ(started(program, "tool"), (std::vector<std::string>{"arg tool", "env W=2"}));
        test::run("/bin/umount", {"umount", dir / "merged"}, o);
    }
    test::run("/bin/umount", {"umount", dir / "upper"}, o);
    if (overlay.code() != 0) GTEST_SKIP() << "cannot mount an overlay here: " << overlay.err;
}

}  // namespace

namespace {

// A second wrap with --amend adds to the first wrap's launcher, as a second launcher in front of
// it would, with no second launcher and no second moved-aside name; a PROGRAM not wrapped yet is
// wrapped; what would not fit the area changes nothing.
TEST_F(Wrap, AmendAddsToTheWrap) {
    const test::Run first =
        zarvogen({"wrap", "--amend", "--set", "W", "1", "--add-arg", "a", tool});
    ASSERT_EQ(first.code(), 0) << first.err;
    const test::Run second =
        zarvogen({"wrap", "--amend", "--set", "V", "2", "--append-arg", "z", tool});
    ASSERT_EQ(second.code(), 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(started(tool, "tool", "W,V"),
              (std::vector<std::string>{"arg tool", "arg a", "arg z", "env W=1", "env V=2"}));
    EXPECT_EQ(test::readFile(wrapped), original);
    EXPECT_EQ(entries(dir / "bin"), (std::vector<std::string>{".tool-wrapped", "tool"}));

    const std::string launcher = test::readFile(tool);
    const test::Run big =
        zarvogen({"wrap", "--amend", "--set", "BIG", std::string(2100, 'b'), tool});
    EXPECT_EQ(big.code(), 1);
    EXPECT_NE(big.err.find("the limit is 2047"), std::string::npos) << big.err;
    EXPECT_EQ(test::readFile(tool), launcher);
    EXPECT_EQ(entries(dir / "bin"), (std::vector<std::string>{".tool-wrapped", "tool"}));
}

// unwrap puts the original back with its own file and rights, and then a new wrap works; what is
// not a wrap, or whose original is missing or no regular file, is refused and left alone.
TEST_F(Wrap, Unwrap) {
    ASSERT_EQ(chmod(tool.c_str(), 0710), 0);
    struct stat before {};
    ASSERT_EQ(stat(tool.c_str(), &before), 0);
    ASSERT_EQ(zarvogen({"wrap", "--set", "W", "1", tool}).code(), 0);
    const test::Run undone = zarvogen({"unwrap", tool});
    ASSERT_EQ(undone.code(), 0) << undone.err;
    EXPECT_EQ(undone.err, "");
    EXPECT_EQ(test::readFile(tool), original);
    struct stat after {};
    ASSERT_EQ(stat(tool.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0710u);
    EXPECT_EQ(entries(dir / "bin"), std::vector<std::string>{"tool"});
    EXPECT_EQ(zarvogen({"show", tool}).code(), 1);

    const struct {
        const char* name;
        std::function<void()> make;
        std::string error;
    } cases[] = {
        {"not a launcher", [] {}, "zarvogen: \"" + tool + "\" is not a launcher\n"},
        {"another launcher",
         [&] {
             ASSERT_EQ(zarvogen({"create", "--force", tool, "/bin/true"}).code(), 0);
         },
         "zarvogen: \"" + tool +
             "\" is a launcher, but not one that zarvogen wrap made: its target is not \"" +
             wrapped + "\"\n"},
        {"original missing",
         [&] {
             test::writeFile(tool, original, 0755);
             ASSERT_EQ(zarvogen({"wrap", tool}).code(), 0);
             ASSERT_EQ(unlink(wrapped.c_str()), 0);
         },
         "zarvogen: the original \"" + wrapped + "\" is missing\n"},
        {"original no regular file", [&] { ASSERT_EQ(mkdir(wrapped.c_str(), 0755), 0); },
         "zarvogen: the original \"" + wrapped + "\" is not a regular file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const std::vector<std::string> left = entries(dir / "bin");
        const std::string bytes = test::readFile(tool);
        const test::Run r = zarvogen({"unwrap", tool});
        EXPECT_EQ(r.code(), 1);
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(test::readFile(tool), bytes);
        EXPECT_EQ(entries(dir / "bin"), left);
    }
}

// Replaced while unwrap holds at its exchange, the original is not put back: both stay as
// they are now.
TEST_F(Wrap, UnwrapOfWhatChanged) {
    ASSERT_EQ(zarvogen({"wrap", tool}).code(), 0);
    const std::string launcher = test::readFile(tool);
    const std::string flag = dir / "paused";
    test::Options o{test::cleanEnv(dir.path()), dir.path(), ""};
    o.prefix = test::faults({"--pause-at-exchange", flag});
    test::Child child(test::producerBinary(), {"zarvogen", "unwrap", tool}, o);
    ASSERT_NE(test::pausedAt(flag), 0) << "the unwrap never reached its pause";
    test::writeFile(dir / "bin/new", "installed meanwhile", 0755);
    ASSERT_EQ(rename((dir / "bin/new").c_str(), wrapped.c_str()), 0);
    ASSERT_EQ(unlink(flag.c_str()), 0);
    const test::Run r = child.wait();
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.err, "zarvogen: cannot unwrap '" + tool +
                         "': it or its original changed meanwhile; both are left as they are\n");
    EXPECT_EQ(test::readFile(tool), launcher);
    EXPECT_EQ(test::readFile(wrapped), "installed meanwhile");
}

// A copy of a wrapped program runs: its launcher finds the original beside itself first, so a
// pair moved together starts its own, and otherwise where the wrap put it; with both gone, the
// error names both places.
TEST_F(Wrap, CopiesRun) {
    ASSERT_EQ(zarvogen({"wrap", "--set", "W", "w", tool}).code(), 0);
    ASSERT_EQ(mkdir((dir / "copy").c_str(), 0755), 0);
    test::writeFile(dir / "copy/tool", test::readFile(tool), 0755);
    EXPECT_EQ(started(dir / "copy/tool", "tool"),
              (std::vector<std::string>{"arg tool", "env W=w"}));
    const test::Run shown = zarvogen({"show", "--plan", dir / "copy/tool"});
    EXPECT_EQ(nlohmann::json::parse(shown.out)["target"], wrapped) << shown.out;

    // The pair moved together starts its own original.
    test::writeFile(dir / "copy/.tool-wrapped", "#!/bin/sh\necho own\n", 0755);
    const test::Run own =
        test::run(dir / "copy/tool", {"tool"}, {test::cleanEnv(dir.path()), "", ""});
    EXPECT_EQ(own.out, "own\n");
    ASSERT_EQ(unlink((dir / "copy/.tool-wrapped").c_str()), 0);

    ASSERT_EQ(rename((dir / "bin").c_str(), (dir / "moved").c_str()), 0);
    const test::Run lost =
        test::run(dir / "copy/tool", {"tool"}, {test::cleanEnv(dir.path()), "", ""});
    EXPECT_EQ(lost.code(), 127);
    EXPECT_NE(lost.err.find("Zarvo: target: " + dir / "copy/.tool-wrapped" + " (nor " + wrapped +
                            ", where it was wrapped)"),
              std::string::npos)
        << lost.err;
    ASSERT_EQ(rename((dir / "moved").c_str(), (dir / "bin").c_str()), 0);
}

// A virtual environment made with --copies from a wrapped interpreter copies the launcher, which
// finds the interpreter where the wrap put it.
TEST_F(Wrap, VenvCopiesAWrappedInterpreter) {
    ZARVO_SKIP_UNDER_QEMU("it runs this machine's python3");
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "needs python3";
    const std::string python = dir / "bin/python3";
    test::writeFile(python, test::readFile("/usr/bin/python3"), 0755);
    ASSERT_EQ(zarvogen({"wrap", python}).code(), 0);
    const test::Options o{test::cleanEnv(dir.path()), dir.path(), ""};
    const test::Run made =
        test::run(python, {python, "-m", "venv", "--copies", "--without-pip", dir / "venv"}, o);
    ASSERT_EQ(made.code(), 0) << made.err;
    const test::Run ran =
        test::run(dir / "venv/bin/python3",
                  {dir / "venv/bin/python3", "-c", "import sys; print(sys.prefix)"}, o);
    EXPECT_EQ(ran.code(), 0) << ran.err;
    EXPECT_EQ(ran.out, dir / "venv\n");
}

// What users of other wrapper tools write is caught, not silently taken: options after PROGRAM,
// a second program, the peers' spellings, a near miss.
TEST_F(Wrap, HabitsCaught) {
    test::writeFile(dir / "bin/other", original, 0755);
    const test::Run after = zarvogen({"wrap", tool, "--set", "X", "1"});
    EXPECT_EQ(after.code(), 0);
    EXPECT_EQ(after.err,
              "zarvogen: warning: the leading argument \"--set\" is one of zarvogen's "
              "options, which go before PROGRAM; it is passed to the target as a word "
              "(--add-arg passes such a word on purpose)\n");
    ASSERT_EQ(zarvogen({"unwrap", tool}).code(), 0);
    const test::Run two = zarvogen({"wrap", tool, dir / "bin/other"});
    EXPECT_EQ(two.err, "zarvogen: warning: \"" + dir / "bin/other" +
                           "\" names a program, but wrap takes one PROGRAM: the words after it "
                           "are its leading arguments\n");
    ASSERT_EQ(zarvogen({"unwrap", tool}).code(), 0);
    const test::Run flag = zarvogen({"wrap", "--add-flag", "-v", "--append-flag", "-z", tool});
    EXPECT_EQ(flag.code(), 0) << flag.err;
    EXPECT_EQ(started(tool, "tool"),
              (std::vector<std::string>{"arg tool", "arg -v", "arg -z", "env W unset"}));
    const test::Run near = zarvogen({"wrap", "--sett", "X", "1", tool});
    EXPECT_EQ(near.code(), 2);
    EXPECT_EQ(near.err,
              "zarvogen: wrap: unknown option \"--sett\" (did you mean --set?) (see "
              "zarvogen wrap --help)\n");
}

}  // namespace
