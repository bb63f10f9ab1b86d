#pragma once

// Making a launcher: what create and wrap each do before their save, and
// the target checks and warnings of the launcher they make.

#include <optional>
#include <string>
#include <vector>

#include "zarvodata.h"
#include "zarvolaunch.h"

// What a launcher is to be made of, as the command line asked.
struct CreateRequest {
    std::string output;
    std::string target;
    std::vector<std::string> args;
    std::vector<std::string> assignments;  // NAME=VALUE, as given
    std::vector<ZarvoOp> ops;              // in the order given
    std::string templatePath;              // "" for the installed template
    bool force = false;
    bool exec = false;
    bool parents = false;   // make OUTPUT's missing directories
    bool wrapping = false;  // OUTPUT is the program wrap moves aside
    bool amend = false;     // wrap: add to the launcher of a wrapped PROGRAM
    std::string origin;     // absolute: where a wrap puts the program it moves aside
    // Windows: the subsystem the launcher is to have; 0 for the target's own.
    unsigned subsystem = 0;
};

class ZarvoImage;

// The first steps of making a launcher, which create and wrap share: the
// request's description, checked (amending the description `amending` of an
// existing launcher, where one is given), set in its template, and OUTPUT's
// directories made where asked. The template is the request's, or the
// installed one, loaded into `image`; an `image` that holds a launcher
// already (wrap --amend's, loaded once) is the template itself. Success, or
// the status of what failed, which has been said.
int prepare(const CreateRequest& request, ZarvoImage* image, ZarvoData* data,
            const ZarvoData* amending = nullptr);
// The launch of `data` from a launcher at `launcher`, for a caller whose
// environment is empty: what it starts, and whether it refuses.
ZarvoLib::LaunchPlan planAt(const ZarvoData& data, const std::string& launcher, bool forWindows);
// What a launcher says and does when it refuses a launch, for the user.
std::string refusalText(const ZarvoLib::Refusal& refusal);
// Where a launcher of `data` at `launcher` finds its target, resolved by the
// launch plan for the launcher's system and written as a path here; "" for
// one of another system (a Windows drive or share, or a Unix path seen from
// Windows), which cannot be checked from here.
std::string targetHere(const ZarvoData& data, const std::string& launcher, bool forWindows);
// What a launcher of `data` at `launcher` will do with its target, judged
// here once, by its system's rules.
struct TargetCheck {
    std::optional<ZarvoLib::Refusal> refusal;  // the launcher will refuse to start it
    std::string resolved;  // the path looked at; the stored target where none can be
    std::string state;     // "executable", or what keeps the launcher from starting it
    // A Unix launcher's script target: its #! line. The system gives the
    // interpreter the target's path, which the script sees as $0, in place of argv[0].
    std::string interpreter;
    // Its real path, links resolved, as far as it exists: a launcher whose
    // own real path this is would start itself again and again. "" for a
    // path of another system.
    std::string real;
    // The system and CPU it is a program for, "" where it is none (ZarvoMapped::machine).
    std::string machine;
};
TargetCheck checkTarget(const ZarvoData& data, const std::string& launcher, bool forWindows);
// Warns of a target that a launcher at `output`, made from a template for
// `machine`, would not find or could not start.
void warnOfTarget(const ZarvoData& data, const TargetCheck& check, const std::string& machine);
// What create and wrap say of a launcher at `output` whose target is itself.
std::string startsItself(const std::string& output);
// Why a launcher of `data` at `output` could not start, though it can be
// made: one that needs its own directory where its real path is too long
// for it to learn. "" where it can.
std::string placeProblem(const ZarvoData& data, const std::string& output, bool forWindows);
