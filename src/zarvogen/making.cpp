#include "making.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

#include "createargs.h"
#include "escape.h"
#include "files.h"
#include "report.h"
#include "zarvoamend.h"
#include "zarvodata.h"
#include "zarvoimage.h"
#include "zarvolaunch.h"
#include "zarvomapped.h"
#include "zarvoself.h"

namespace {

// The first value that cannot be stored, named for the user; "" when all can.
// The options' values were checked as they were read.
std::string firstInvalid(const ZarvoData& data) {
    if (!isUtf8(data.app().string())) return "TARGET " + printable(data.app().string());
    for (const std::string& arg : data.args()) {
        if (!isUtf8(arg)) return "argument " + printable(arg);
    }
    for (const auto& [name, value] : data.env()) {
        if (!isUtf8(name)) return "--env name " + printable(name);
        if (!isUtf8(value)) return "--env value " + printable(value);
    }
    return "";
}

// The template launcher is installed beside the producer or where the install
// puts it, relative to the producer; on Windows a GUI one beside it too.
std::string findTemplate(bool gui) {
#ifdef ZARVO_GUI_TEMPLATE_NAME
    const std::string name = gui ? ZARVO_GUI_TEMPLATE_NAME : ZARVO_TEMPLATE_NAME;
#else
    (void)gui;
    const std::string name = ZARVO_TEMPLATE_NAME;
#endif
    const ZarvoPath dir = ZarvoLib::binaryName().parent_path();
    for (const std::string& relative : {name, ZARVO_TEMPLATE_DIR "/" + name}) {
        const std::string candidate = (dir / ZarvoPath(relative)).string();
        if (readable(candidate)) return candidate;
    }
    return "";
}

// The PE subsystem of the program a launcher at `output` starts, 0 where it is none or cannot
// be read from here.
unsigned targetSubsystem(const ZarvoData& data, const std::string& output) {
    const std::string path = targetHere(data, output, true);
    return path.empty() ? 0 : ZarvoMapped::peSubsystem(fileHead(path, 4096));
}

const char* subsystemName(unsigned subsystem) {
    return subsystem == ZarvoMapped::Gui       ? "a GUI"
           : subsystem == ZarvoMapped::Console ? "a console"
                                               : "no Windows";
}

// No honest variable name holds a byte a terminal acts on or a character that
// hides text, and one that does could make show display another name. The
// options' names were checked as they were read.
std::string firstHiddenName(const ZarvoData& data) {
    for (const auto& [name, value] : data.env()) {
        if (holdsHiddenText(name)) return "--env " + printable(name);
    }
    return "";
}

bool endsInExe(const std::string& path) {
    return path.size() >= 4 && ZarvoLib::foldCase(path.substr(path.size() - 4)) == ".exe";
}

bool sameDescription(const ZarvoData& a, const ZarvoData& b) {
    return a.app() == b.app() && a.args() == b.args() && a.env() == b.env() && a.ops() == b.ops() &&
           a.exec() == b.exec() && a.origin() == b.origin();
}

}  // namespace

namespace {

// What the request describes, checked: Success, or the status of what is
// wrong with it, which has been said.
int describe(const CreateRequest& request, ZarvoData* described) {
    ZarvoData& data = *described;
    if (request.target.empty()) return fail(UsageError, "TARGET is empty");
    data.setApp(ZarvoPath(request.target));
    data.setArgs(request.args);
    data.setExec(request.exec);
    data.setOrigin(request.origin);
    for (const std::string& assignment : request.assignments) {
        const std::string::size_type equals = assignment.find('=');
        if (equals == std::string::npos) {
            return fail(UsageError, "--env " + printable(assignment) + ": expected NAME=VALUE");
        }
        // The launcher's setenv would refuse an empty name and skip it silently.
        if (equals == 0)
            return fail(UsageError, "--env " + printable(assignment) + ": the name is empty");
        data.addEnvVar({assignment.substr(0, equals), assignment.substr(equals + 1)});
    }
    int firstWords = 0;
    for (const ZarvoOp& op : request.ops) {
        firstWords += ZarvoOp::decidesArgv0(op.kind);
        // The flag would outlive the exec in a target that never reaps.
        if (op.kind == ZarvoOp::Subreaper && request.exec)
            return fail(UsageError, "--subreaper cannot go with --exec");
        data.addOp(op);
    }
    if (firstWords > 1) {
        return fail(UsageError, "--argv0, --inherit-argv0 and --resolve-argv0 exclude each other");
    }
    const std::string invalid = firstInvalid(data);
    if (!invalid.empty()) return fail(UsageError, invalid + " is not valid UTF-8");
    const std::string hidden = firstHiddenName(data);
    if (!hidden.empty()) {
        return fail(UsageError,
                    hidden + ": a name holds a control character or one that hides text");
    }
    return Success;
}

// Loads the template the request names, or the installed one that suits
// the target, unless `image` holds one already: Success, or the status of
// what failed, which has been said.
int chooseTemplate(const CreateRequest& request, const ZarvoData& data, ZarvoImage* image,
                   std::string* chosen) {
    const bool loaded = !image->path().empty();
    // A launcher of the target's own subsystem: a console one would open a
    // console window beside a windowed program, and closing it would end it.
    // The target is looked at only where a Windows template is chosen or named.
    unsigned wanted = request.subsystem;
    bool looked = wanted != 0;
    const auto lookAtTarget = [&] {
        if (!looked) wanted = targetSubsystem(data, request.output);
        looked = true;
    };
#ifdef ZARVO_GUI_TEMPLATE_NAME
    if (!loaded && request.templatePath.empty()) lookAtTarget();
#endif
    const std::string templatePath = loaded ? image->path()
                                     : request.templatePath.empty()
                                         ? findTemplate(wanted == ZarvoMapped::Gui)
                                         : request.templatePath;
    if (templatePath.empty()) {
        return fail(Failure, "no template launcher beside this program or in " ZARVO_TEMPLATE_DIR
                             "; name one with --template");
    }
    *chosen = templatePath;
    const std::string error = loaded ? "" : image->load(templatePath);
    if (!error.empty()) return fail(Failure, "template " + error);
    // No producer writes a NUL into a description, so the template was changed
    // by hand, and create refuses to copy it.
    const std::string withNul = ZarvoLib::memberWithNul(image->data());
    if (!withNul.empty()) {
        return fail(Failure, "template " + printable(templatePath) +
                                 ": its description holds a NUL byte in " + withNul);
    }
    if (request.subsystem && image->subsystem() != request.subsystem) {
        return fail(Failure, "template " + printable(templatePath) + " is " +
                                 subsystemName(image->subsystem()) + " launcher, not " +
                                 subsystemName(request.subsystem) + " one");
    }
    if (image->subsystem()) lookAtTarget();
    if (image->subsystem() && wanted && image->subsystem() != wanted) {
        warn("target " + printable(request.target) + " is " + subsystemName(wanted) +
             " program, but template " + printable(templatePath) + " " +
             subsystemName(image->subsystem()) + " launcher");
    }
    return Success;
}

// Whether the template can carry the description as its launcher will
// perform it: Success, or Failure, which has been said.
int carries(const ZarvoImage& image, const std::string& templatePath, const ZarvoData& data) {
    // arm64 macOS kills a program whose signed pages changed, so a signature
    // that cannot be renewed is no template.
    if (!image.signatureProblem().empty()) {
        return fail(Failure, "template " + printable(templatePath) +
                                 " carries a code signature that a new description would break, "
                                 "and " +
                                 image.signatureProblem());
    }
    // An older launcher would start its target without them, as if they were not there.
    if (!data.ops().empty() && !image.reads("ops")) {
        return fail(Failure, "template " + printable(templatePath) +
                                 " does not read operations (--set and the like): make the "
                                 "launcher from a newer template");
    }
    for (const ZarvoOp& op : data.ops()) {
        if (!image.performs(ZarvoOp::name(op.kind))) {
            return fail(Failure, "template " + printable(templatePath) + " does not perform " +
                                     optionFor(op.kind) +
                                     ": make the launcher from a newer template");
        }
    }
    if (data.exec() && !image.reads("exec")) {
        return fail(Failure, "template " + printable(templatePath) +
                                 " does not read exec (--exec): make the launcher from a newer "
                                 "template");
    }
    return Success;
}

// An OUTPUT that is there is replaced only with --force, and one that is no
// launcher is said to be none: with the operands swapped (TARGET first, as
// other wrapper tools take them), the hint to use --force would replace a
// program. Success, or Failure, which has been said.
int judgeOutput(const CreateRequest& request, const ZarvoData& data, bool forWindows) {
    const std::string& output = request.output;
    if (!exists(output)) return Success;
    ZarvoImage existing;
    const std::string error = existing.load(output);
    if (error.empty()) {
        if (request.force) return Success;
        return fail(Failure, printable(output) + " exists; use --force to replace it");
    }
    // A directory, or a link to nothing, no save replaces unseen.
    const bool regular = regularFile(output);
    const std::string what =
        regular && existing.readFailed()
            ? " cannot be read to tell whether it is a launcher (" + visible(error) + ")"
            : " is not a launcher";
    if (request.force) {
        if (regular) warn("replacing " + printable(output) + ", which" + what);
        return Success;
    }
    std::string text = printable(output) + " exists and" + what;
    const std::string target = targetHere(data, output, forWindows);
    if (!target.empty() && targetState(target, forWindows) == "does not exist") {
        text += "; OUTPUT comes before TARGET: zarvogen create [OPTION]... OUTPUT TARGET [ARG...]";
    }
    return fail(Failure, text);
}

}  // namespace

int prepare(const CreateRequest& request, ZarvoImage* image, ZarvoData* described,
            const ZarvoData* amending) {
    ZarvoData& data = *described;
    int status = describe(request, &data);
    if (status != Success) return status;
    if (amending) {
        ZarvoData merged;
        std::string error;
        if (!ZarvoLib::amend(*amending, data, &merged, &error))
            return fail(Failure, "cannot amend " + printable(request.output) + ": " + error);
        merged.setOrigin(data.origin());
        data = std::move(merged);
    }
    std::string templatePath;
    status = chooseTemplate(request, data, image, &templatePath);
    if (status == Success) status = carries(*image, templatePath, data);
    if (status == Success && !request.wrapping)
        status = judgeOutput(request, data, image->forWindows());
    if (status != Success) return status;
    // An older launcher would not read it, and starts the original beside it alone.
    if (!image->reads("origin")) data.setOrigin("");
    // A Windows program's own name is the first word of its command line,
    // which no rule of quoting lets hold a quote.
    for (const ZarvoOp& op : data.ops()) {
        if (image->forWindows() && op.kind == ZarvoOp::Argv0 &&
            op.values[0].find('"') != std::string::npos) {
            return fail(UsageError, "--argv0 " + printable(op.values[0]) +
                                        ": the first word of a Windows command line cannot hold "
                                        "a double quote");
        }
    }
    if (image->forWindows() && !request.wrapping && !endsInExe(request.output)) {
        warn("OUTPUT " + printable(request.output) +
             " does not end in .exe: Windows starts a program by such a name only");
    }
    // Where the original is, for a copy of the launcher, is worth no refusal:
    // without room for it, the launcher finds the original beside it alone.
    if (!data.origin().empty() && data.toJson().size() >= ZarvoData::AreaSize) {
        warn(
            "no room in the description for where the original is: a copy of the launcher "
            "alone will not find it");
        data.setOrigin("");
    }
    std::string error = image->setText(data.toJson());
    if (!error.empty()) return fail(Failure, error);
    try {
        if (!sameDescription(image->data(), data))
            return fail(Failure, "the description does not read back");
    } catch (const std::exception& e) {
        return fail(Failure, std::string("the description does not read back: ") + e.what());
    }
    if (request.parents) {
        error = makeParents(request.output);
        if (!error.empty()) return fail(Failure, error);
    }
    return Success;
}

std::string refusalText(const ZarvoLib::Refusal& refusal) {
    const std::string prefix = "Zarvo: ";
    // The reason may name what the description or the caller gave.
    std::string text = visible(refusal.reason.compare(0, prefix.size(), prefix) == 0
                                   ? refusal.reason.substr(prefix.size())
                                   : refusal.reason);
    if (!refusal.target.empty()) text += " (target " + printable(refusal.target) + ")";
    return text + "; it exits with " + std::to_string(ZarvoLib::notRunStatus(refusal.cause));
}

ZarvoLib::LaunchPlan planAt(const ZarvoData& data, const std::string& launcher, bool forWindows) {
    const ZarvoPath directory = launcherDirectory(launcher);
    return ZarvoLib::plan(
        data, {[&] { return directory; }, [](const std::string&) { return std::string(); },
               [](const std::string& path) { return ZarvoLib::isProgram(path); },
               forWindows ? ZarvoLib::System::Windows : ZarvoLib::System::Unix, nullptr});
}

namespace {

// Whether the target of `data` is an absolute path of a system other than
// this one, which no path here can stand for.
bool targetElsewhere(const ZarvoData& data, bool forWindows) {
    const ZarvoLib::System system = forWindows ? ZarvoLib::System::Windows : ZarvoLib::System::Unix;
    return ZarvoLib::hostSystem() != system && ZarvoLib::isAbsolute(system, data.app().string());
}

// The target of `plan`, a plan of `data` for a launcher of the system
// `forWindows` names, as targetHere tells it.
std::string targetHereOf(const ZarvoLib::LaunchPlan& plan, const ZarvoData& data, bool forWindows) {
    if (targetElsewhere(data, forWindows)) return "";
    const ZarvoLib::System system = forWindows ? ZarvoLib::System::Windows : ZarvoLib::System::Unix;
    const ZarvoLib::System host = ZarvoLib::hostSystem();
    std::string target = plan.target;
    // A Windows launcher's separators, read on Unix, where '\\' is none.
    if (host == ZarvoLib::System::Unix && system == ZarvoLib::System::Windows) {
        std::replace(target.begin(), target.end(), '\\', '/');
    }
    return target;
}

}  // namespace

std::string targetHere(const ZarvoData& data, const std::string& launcher, bool forWindows) {
    if (targetElsewhere(data, forWindows)) return "";
    return targetHereOf(planAt(data, launcher, forWindows), data, forWindows);
}

TargetCheck checkTarget(const ZarvoData& data, const std::string& launcher, bool forWindows) {
    TargetCheck check;
    const ZarvoLib::LaunchPlan plan = planAt(data, launcher, forWindows);
    check.refusal = plan.refusal;
    check.resolved = targetHereOf(plan, data, forWindows);
    if (check.resolved.empty()) {
        check.resolved = data.app().string();
        check.state = "is a path of another system, whose existence cannot be checked from here";
        return check;
    }
    check.state = targetState(check.resolved, forWindows);
    check.real = exists(check.resolved) ? realFile(check.resolved) : placeOf(check.resolved);
    const std::string head = fileHead(check.resolved, 4096);
    check.machine = ZarvoMapped::machine(head);
    if (!forWindows) check.interpreter = ZarvoLib::interpreterLine(head);
    return check;
}

std::string startsItself(const std::string& output) {
    return printable(output) +
           ": its target is the launcher itself, which would start itself again and again, up "
           "to the process limit";
}

void warnOfTarget(const ZarvoData& data, const TargetCheck& check, const std::string& machine) {
    if (check.refusal) warn("the launcher will refuse to start: " + refusalText(*check.refusal));
    // A missing target is fine: it may be installed after its launcher.
    const std::string where = check.resolved == data.app().string()
                                  ? ""
                                  : " (resolved: " + printable(check.resolved) + ")";
    if (check.state != "executable")
        warn("target " + printable(data.app().string()) + where + " " + check.state);
    const std::string tooLong = longPathProblem(check.resolved);
    if (!tooLong.empty())
        warn("target " + printable(data.app().string()) + where + " is " + tooLong);
    // Making launchers for another system is create's job, but a program of
    // this machine behind a launcher of another one is a slip.
    if (!check.machine.empty() && !machine.empty() && check.machine != machine) {
        warn("target " + printable(data.app().string()) + where + " is " + check.machine +
             ", but the template " + machine);
    }
}

std::string placeProblem(const ZarvoData& data, const std::string& output, bool forWindows) {
    if (forWindows || !realPathTooLong(output)) return "";
    // The plan asks for the launcher's directory only where the launch needs it.
    bool asked = false;
    ZarvoLib::plan(data,
                   {[&] {
                        asked = true;
                        return ZarvoPath("/");
                    },
                    [](const std::string&) { return std::string(); },
                    [](const std::string&) { return false; }, ZarvoLib::System::Unix, nullptr});
    if (!asked) return "";
    return printable(output) + ": its real path is too long for the launcher to find itself";
}
