#pragma once

#include <string>
#include <vector>

#include "zarvodata.h"
#include "zarvolaunch.h"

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
    // Windows: the subsystem the launcher is to have; 0 for the target's own.
    unsigned subsystem = 0;
};

class ZarvoImage;

// Writes a launcher for the request; returns the process exit status.
int create(const CreateRequest& request);

// What create and wrap share: the request's description, checked, set in its
// template, and OUTPUT's directories made where asked. Success, or the
// status of what failed, which has been said.
int prepare(const CreateRequest& request, ZarvoImage* image, ZarvoData* data);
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
// The interpreter line of a Unix launcher's target that begins with #!, or
// "": the system starts such a script by giving its interpreter the
// target's path, which the script sees as $0, in place of argv[0].
std::string interpreterOf(const ZarvoData& data, const std::string& launcher, bool forWindows);
// "executable", or what keeps a launcher at `launcher` from starting its
// target, found here by the launcher's system's rules; `resolved` is the
// path looked at.
std::string launchTargetState(const ZarvoData& data, const std::string& launcher, bool forWindows,
                              std::string* resolved);
// Warns of a target that a launcher at `output` would not find or could not start.
void warnOfTarget(const ZarvoData& data, const std::string& output, bool forWindows);
// Why a launcher of `data` at `output` could not start, though it can be
// made: one that needs its own directory where its real path is too long
// for it to learn. "" where it can.
std::string placeProblem(const ZarvoData& data, const std::string& output, bool forWindows);
