// Wrapping as packagers do it: a program wrapped in place, flags split on
// whitespace, list-valued prefixes, no duplicate or empty elements, and the
// directories of OUTPUT made on request.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "testutil.h"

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
        EXPECT_EQ(r.err, "zarvogen: cannot wrap '" + tool +
                             "': it changed while it was being wrapped (another wrap, an "
                             "install?); it is left as it is now\n");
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
    const auto acl = [&](const std::string& path) {
        return test::run("/usr/bin/getfacl", {"getfacl", "-cpn", path}, o).out;
    };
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
        EXPECT_NE(shown.out.find("argv0-resolve: --resolve-argv0: The same, found in the caller's"),
                  std::string::npos)
            << shown.out;
        EXPECT_EQ(nlohmann::json::parse(zarvogen({"show", "--plan", name}).out)["subreaper"],
                  false);
    }
#ifndef ZARVO_TEST_PORTABLE_SIGNALS
    ASSERT_EQ(zarvogen({"wrap", "--force", "--subreaper", tool}).code(), 0);
    EXPECT_EQ(nlohmann::json::parse(zarvogen({"show", "--plan", tool}).out)["subreaper"], true);
#endif
}

}  // namespace
