#pragma once

// Where a launch is decided. plan() works out, from the description alone and
// the environment it starts in, everything the launch will do; the process
// files carry a finished plan out, and the producer's show prints the same
// plan. A new operation is a change here, never in a process file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zarvo.h"
#include "zarvocallback.h"
#include "zarvopath.h"

class ZarvoData;

namespace ZarvoLib {

// The system a launcher runs on, whose rules the plan follows. Unix refuses a
// variable name that is empty or holds '=' (so the launch skips it), and
// finds a command by searching PATH; Windows compares names without regard
// to letter case, so Path and PATH are one variable, and gives a program the
// first word of its command line as it was written.
enum class System { Unix, Windows };
// The system this program runs on.
System hostSystem();

// One variable and the value it is to have; none: it is removed.
struct EnvValue {
    std::string name;
    std::optional<std::string> value;

    friend bool operator==(const EnvValue& a, const EnvValue& b) {
        return a.name == b.name && a.value == b.value;
    }
};

// How a target ended.
struct TargetEnd {
    enum How { NotRun, Exited, Signaled };
    How how = NotRun;
    // NotRun: whether the target, or the interpreter or loader it needs, was
    // not found; was there but could not be run; or the launcher failed, or
    // could not find its own file (which ends a launcher at once, and is only
    // ever planned). The failure itself has been reported.
    enum Cause { LauncherFailed, TargetMissing, TargetUnrunnable, SelfNotFound };
    Cause cause = LauncherFailed;
    std::uint32_t code = 0;  // Exited: its exit status, as much as the system keeps
    int signal = 0;          // Signaled: the signal that ended it
    bool coreDumped = false;
};

// The launcher's exit status for a target that did not run: what a shell
// gives, 127 when it was not found and 126 when it could not be run (255
// would make xargs give up the whole run); 255 is left for a launcher that
// failed itself, and 1 for one that could not find its own file.
int notRunStatus(TargetEnd::Cause cause);

// Why a launcher will not start its target, and how it ends instead.
struct Refusal {
    TargetEnd::Cause cause;
    std::string reason;  // the line the launcher reports
    std::string target;  // the target it names after it (targetLine); "" for none
};

// The lines a launcher reports, each written here alone: the one that follows
// every launch that did not start, naming what was tried (and where else a
// wrap's program was looked for), and the one of a working directory it
// cannot enter (`error` as errorText takes it).
std::string targetLine(const std::string& target, const std::string& otherPlace = "");
std::string directoryLine(const std::string& directory, unsigned long error);
// What a launcher that cannot find its own file reports, before it ends with 1.
inline constexpr const char* SelfNotFoundLine = "Failed to locate zarvogen";

struct LaunchPlan {
    std::string target;  // absolute: the program that is started
    // Where it was looked for too, in vain: the place a wrap put the program,
    // for a launcher whose own directory holds none (a copy of it). "" for none.
    std::string otherPlace;
    std::string argv0;                     // its first word
    std::vector<std::string> leading;      // "args", then the add operations'
    std::vector<std::string> trailing;     // the append operations', after the caller's
    std::optional<std::string> directory;  // absolute: where it runs; none: the caller's
    // The changes to make to the environment, in order: "env", then the
    // operations', each with the value it leaves.
    std::vector<EnvValue> steps;
    // What every variable the description names ends as, in the order first named.
    std::vector<EnvValue> result;
    // The launcher becomes the target instead of starting it and waiting
    // (Unix; Windows has no such call and always waits).
    bool exec = false;
    // The launcher adopts the orphans its target leaves and reaps them (Linux).
    bool subreaper = false;
    // Set: the launcher starts nothing, and the rest of the plan is no launch.
    std::optional<Refusal> refusal;

    // The target's argv, null-terminated, with the caller's arguments
    // [first, last) in their place; they are pointed to, not copied.
    std::vector<char*> argv(char* const* first, char* const* last) const;
};

// What a plan is worked out from, besides the description.
struct PlanInputs {
    // The launcher's own directory, asked only when a relative path or
    // ${ZARVO_DIR} needs it.
    Callback<ZarvoPath()> directory;
    // The environment the launch starts in ("" for an unset variable).
    Callback<std::string(const std::string&)> lookup;
    // Whether a file is a program that could be started, for argv0-resolve
    // and a wrap's origin.
    Callback<bool(const std::string&)> isProgram;
    System system;
    // The launcher's own argv[0] as its caller gave it; null when it gave none.
    const char* argv0;
    // The launcher runs with rights its caller does not have (setuid,
    // setgid), so its own location is the caller's choice and nothing may
    // be found from it.
    bool elevated = false;
};

// Whether `path` is absolute by the rules of `system`, whichever system asks.
bool isAbsolute(System system, const std::string& path);

// `text` with its ASCII letters in lower case: Windows compares names of
// variables and files without regard to case, and portable names are ASCII.
std::string foldCase(std::string text);

// What follows "#!" on the first line of a file that begins with `head`,
// blanks trimmed: the interpreter the system runs such a script with, and
// its argument. "" where the file is no script.
std::string interpreterLine(const std::string& head);

// The member of `data` that holds a NUL byte, named as the description
// names it ("app", or "ops" and the operation), or "" for none.
std::string memberWithNul(const ZarvoData& data);

// Whether Windows would start `path` through cmd.exe, which reads its
// command line by rules of its own and expands %NAME% in it: an argument
// could run a command. It drops trailing dots and spaces from a file name,
// so "x.bat." is one too.
bool isBatchFile(const std::string& path);

// On Windows the plan writes the paths it makes (the target, the working
// directory, what ${ZARVO_DIR} stands for) with '\'; the values the
// description holds otherwise stay as written.
LaunchPlan plan(const ZarvoData& data, const PlanInputs& inputs);

// What the caller of a launch does once the target has ended.
enum class Afterwards {
    GoOn,        // a library call: the process's signals are put back
    EndProcess,  // the launcher: it ends as the target did, so signals stay blocked
};

// The launcher's launch: the plan for `data` in this process, its variables
// set, the target started with the caller's arguments [first, last) and
// followed to its end. `argv0` is the launcher's own (null: none given).
// On Windows `callerText`, when given, is what the caller wrote after argv[0]
// and takes the place of [first, last), as it was written.
TargetEnd launch(const ZarvoData& data, const char* argv0, char* const* first, char* const* last,
                 Afterwards afterwards, const std::string* callerText = nullptr);

// The one numeric form of an end, as run() returns it and the log says it:
// the exit status; the signal number, plus 128 with a core dump; -1 when the
// target did not run.
long long runStatus(const TargetEnd& end);

// The line that follows every launch that did not start, naming what was
// tried: "Zarvo: target: PATH", open so that a reason can follow.
ZarvoLog reportTarget(const std::string& target, const std::string& otherPlace = "");
// "Zarvo: cannot enter the working directory DIR: reason".
void reportDirectory(const std::string& directory, unsigned long error);

// The launch as a library call: sets the description's variables, starts its
// target with its arguments followed by `args`, waits, and returns the
// target's status (runStatus); -1 when it cannot be started or waited for.
// While the target runs, signals that other processes send to the launcher
// are passed on to it, and the launcher stops when it stops.
int run(const ZarvoData& data, const std::vector<std::string>& args);

// Pointers to `strings`, null-terminated, as argv and the C calls take them.
std::vector<char*> pointers(const std::vector<std::string>& strings);

// Whether `path` is a file this process could start as a program.
bool isProgram(const std::string& path);

}  // namespace ZarvoLib
