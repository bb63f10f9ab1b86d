#include "show.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>

#include "createargs.h"
#include "escape.h"
#include "files.h"
#include "making.h"
#include "report.h"
#include "secure.h"
#include "startrules.h"
#include "wrap.h"
#include "zarvo.h"
#include "zarvoformat.h"
#include "zarvoimage.h"
#include "zarvolaunch.h"
#include "zarvolib.h"

namespace {

std::string shellLine(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + shellWord(word);
    return line;
}

// The command line in the launcher's own convention: a shell word list for a
// Unix launcher, the line CreateProcessW gets for a Windows one. Where the
// caller's arguments go when none are given is a placeholder, shown only
// when something follows them.
std::string commandLine(const ZarvoLib::LaunchPlan& plan, const std::vector<std::string>& args,
                        bool forWindows) {
    const bool placeholder = args.empty() && !plan.trailing.empty();
    if (forWindows) {
        const std::string text = "[ARG...]";
        const std::vector<char*> caller = ZarvoLib::pointers(args);
        return visible(ZarvoLib::commandLine(plan, caller.data(), caller.data() + args.size(),
                                             placeholder ? &text : nullptr));
    }
    std::vector<std::string> words{plan.argv0};
    words.insert(words.end(), plan.leading.begin(), plan.leading.end());
    if (!placeholder) {
        words.insert(words.end(), args.begin(), args.end());
        words.insert(words.end(), plan.trailing.begin(), plan.trailing.end());
        return shellLine(words);
    }
    return shellLine(words) + " \"$@\" " + shellLine(plan.trailing);
}

void printText(const ZarvoData& data, const ZarvoLib::LaunchPlan& plan, const std::string& line,
               bool forWindows, bool wrapped, bool fromOrigin, const std::string& state,
               const std::string& interpreter) {
    std::cout << "target:   " << printable(data.app().string()) << '\n';
    std::cout << "resolved: " << printable(plan.target) << " (" << state << ")\n";
    if (!interpreter.empty()) {
        std::cout << "script:   " << printable("#!" + interpreter)
                  << ": its interpreter gets the target's path, not argv[0], as the script's $0\n";
    }
    if (wrapped) std::cout << "wraps:    the program moved aside by zarvogen wrap\n";
    // Which of the two places a start uses.
    if (!data.origin().empty()) {
        std::cout << "origin:   " << printable(data.origin()) << " (where wrap put the original: "
                  << (fromOrigin ? "started, as the launcher's own directory "
                                   "has none"
                                 : "started where the launcher's own directory "
                                   "has none")
                  << ")\n";
    }
    for (const std::string& arg : data.args()) std::cout << "argument: " << printable(arg) << '\n';
    for (const auto& [name, value] : data.env()) {
        std::cout << "env:      " << printable(name) << '=' << printable(value) << '\n';
    }
    // Each operation as stored; what they make of the launch follows.
    for (const ZarvoOp& op : data.ops()) {
        // Values line up after the short names; a long name keeps one blank.
        // One without values is its name alone, as stored.
        std::string label = std::string(ZarvoOp::name(op.kind)) + (op.values.empty() ? "" : ":");
        if (!op.values.empty()) label.resize(std::max<std::size_t>(label.size() + 1, 10), ' ');
        std::cout << label;
        for (std::size_t i = 0; i < op.values.size(); ++i) {
            std::cout << (i ? " " : "") << printable(op.values[i]);
        }
        std::cout << '\n';
    }
    if (plan.refusal) {
        std::cout << "refused:  " << refusalText(*plan.refusal) << '\n';
        return;
    }
    if (plan.exec) {
        std::cout << (forWindows
                          ? "exec:     no effect: a Windows launcher starts its target and waits\n"
                          : "exec:     the launcher becomes its target\n");
    }
    std::cout << "command:  " << line << '\n';
    if (forWindows) {
        std::cout << "          (the caller's text after its first word goes in as written"
                  << (plan.trailing.empty() ? ""
                                            : "; a quote it leaves open is closed before the "
                                              "appended arguments")
                  << ")\n";
    }
    if (plan.directory) std::cout << "workdir:  " << printable(*plan.directory) << '\n';
    for (const ZarvoLib::EnvValue& variable : plan.result) {
        std::cout << "variable: " << printable(variable.name)
                  << (variable.value ? "=" + printable(*variable.value) : " unset") << '\n';
    }
}

// Written by hand, not by the JSON library: a caller's argument or variable
// may hold bytes that are not UTF-8, which it cannot write without loss.
void printPlan(const ZarvoLib::LaunchPlan& plan, const std::vector<std::string>& args,
               bool forWindows, const std::string& interpreter, const std::string& origin) {
    if (plan.refusal) {
        // Every line the launcher reports, the first one alone as "refused".
        std::string lines = jsonString(plan.refusal->reason);
        if (!plan.refusal->target.empty())
            lines += "," + jsonString(ZarvoLib::targetLine(plan.refusal->target));
        std::cout << "{\"refused\":" << jsonString(plan.refusal->reason)
                  << ",\"status\":" << ZarvoLib::notRunStatus(plan.refusal->cause) << ",\"lines\":["
                  << lines << "]}\n";
        return;
    }
    std::string argv = jsonString(plan.argv0);
    for (const auto* list : {&plan.leading, &args, &plan.trailing}) {
        for (const std::string& word : *list) argv += "," + jsonString(word);
    }
    std::string env;
    for (const ZarvoLib::EnvValue& variable : plan.result) {
        env += (env.empty() ? "" : ",") + jsonString(variable.name) + ":" +
               (variable.value ? jsonString(*variable.value) : "null");
    }
    std::cout << "{\"target\":" << jsonString(plan.target) << ",\"argv\":[" << argv
              << "],\"cwd\":" << jsonString(plan.directory ? *plan.directory : currentDirectory())
              << ",\"env\":{" << env
              << "},\"exec\":" << (plan.exec && !forWindows ? "true" : "false")
              << ",\"subreaper\":" << (plan.subreaper && !forWindows ? "true" : "false")
              << (origin.empty() ? "" : ",\"origin\":" + jsonString(origin))
              << (interpreter.empty() ? "" : ",\"interpreter\":" + jsonString(interpreter))
              << "}\n";
}

// The description as the launcher performs it: one from before the checked
// prefix and suffix (it lists no unchecked ones) adds their values blindly.
ZarvoData asPerformed(const ZarvoData& data, const ZarvoImage& image) {
    if (image.performs("prefix-unchecked")) return data;
    ZarvoData older = data;
    older.setOps({});
    for (ZarvoOp op : data.ops()) {
        op.kind = ZarvoOp::unchecked(op.kind);
        older.addOp(op);
    }
    return older;
}

// The caller's environment as the launcher will read it: a Windows
// launcher compares names without regard to letter case, and the start-up of
// a glibc launcher with elevated rights takes part of it away.
class CallerEnvironment {
public:
    CallerEnvironment(bool forWindows, bool cleansed)
        : m_forWindows(forWindows), m_cleansed(cleansed) {}

    std::string lookup(const std::string& name) const { return seen(name).value_or(""); }

    // What the C library removes or changes of what the caller gave, as it
    // ends up; none for a launch it leaves alone.
    std::vector<ZarvoLib::EnvValue> cleansed() const {
        std::vector<ZarvoLib::EnvValue> changed;
        if (!m_cleansed) return changed;
        std::vector<std::string> names = GlibcSecure::removed();
        names.push_back("GLIBC_TUNABLES");
        for (const std::string& name : names) {
            const std::optional<std::string> given = raw(name);
            if (given && seen(name) != given) changed.push_back({name, seen(name)});
        }
        return changed;
    }

    // The environment the target gets after `plan`'s changes, NAME=VALUE
    // each: a name the plan gives stands once, with its value, where its
    // first entry was; a new one at the end; a removed one not at all.
    std::vector<std::string> after(const ZarvoLib::LaunchPlan& plan) const {
        std::vector<std::string> entries;
        for (const std::string& text : processEnvironment()) {
            const std::size_t equals = std::min(text.find('='), text.size());
            const std::string name = text.substr(0, equals);
            const std::optional<std::string> value =
                seen(name, text.substr(std::min(equals + 1, text.size())));
            if (value) entries.push_back(name + "=" + *value);
        }
        for (const ZarvoLib::EnvValue& variable : plan.result) {
            std::vector<std::string> changed;
            bool placed = false;
            for (const std::string& entry : entries) {
                if (entry.compare(0, variable.name.size() + 1, variable.name + "=") != 0) {
                    changed.push_back(entry);
                } else if (!placed) {
                    placed = true;
                    if (variable.value) changed.push_back(variable.name + "=" + *variable.value);
                }
            }
            if (!placed && variable.value) changed.push_back(variable.name + "=" + *variable.value);
            entries = std::move(changed);
        }
        return entries;
    }

private:
    std::optional<std::string> raw(const std::string& name) const {
        if (!m_forWindows || ZarvoLib::hostSystem() == ZarvoLib::System::Windows) {
            const char* value = std::getenv(name.c_str());
            return value ? std::optional<std::string>(value) : std::nullopt;
        }
        const std::string folded = ZarvoLib::foldCase(name);
        for (const std::string& text : processEnvironment()) {
            const std::size_t equals = text.find('=', 1);
            if (equals != std::string::npos && ZarvoLib::foldCase(text.substr(0, equals)) == folded)
                return text.substr(equals + 1);
        }
        return std::nullopt;
    }
    std::optional<std::string> seen(const std::string& name) const { return seen(name, raw(name)); }
    std::optional<std::string> seen(const std::string& name,
                                    std::optional<std::string> value) const {
        return m_cleansed ? GlibcSecure::seen(name, std::move(value)) : value;
    }

    const bool m_forWindows, m_cleansed;
};

// What the launcher's own start refuses that the plan alone cannot tell, as
// this caller starts it: a working directory it cannot enter, a target that
// is a directory (as an empty "app" resolves to the launcher's own), or more
// arguments and variables than the system passes on.
std::optional<ZarvoLib::Refusal> startRefusal(const ZarvoLib::LaunchPlan& plan,
                                              const std::vector<std::string>& args,
                                              const CallerEnvironment& caller) {
    using ZarvoLib::Refusal;
    using ZarvoLib::TargetEnd;
    if (plan.directory) {
        if (const int error = cannotEnter(*plan.directory)) {
            return Refusal{
                TargetEnd::LauncherFailed,
                ZarvoLib::directoryLine(*plan.directory, static_cast<unsigned long>(error)), ""};
        }
    }
    const char* call = plan.exec ? "execve" : "posix_spawn";
    if (targetState(plan.target, false) == "is a directory")
        return Refusal{TargetEnd::TargetUnrunnable, ZarvoLib::failure(call, EACCES), plan.target};
    std::vector<std::string> argv{plan.argv0};
    for (const auto* list : {&plan.leading, &args, &plan.trailing})
        argv.insert(argv.end(), list->begin(), list->end());
    if (StartRules::beyondArgumentLimit(plan.target, argv, caller.after(plan))) {
        return Refusal{TargetEnd::TargetUnrunnable, ZarvoLib::failure(call, E2BIG), plan.target};
    }
    return std::nullopt;
}

}  // namespace

int show(const std::string& launcher, ShowForm form, const std::vector<std::string>& args) {
    ZarvoImage image;
    const std::string error = image.load(launcher);
    if (!error.empty()) return fail(Failure, error);

    // The area read as the launcher reads it: a text that does not begin as
    // a producer writes it decodes all the same, and is shown as refused.
    ZarvoData data;
    std::string refusal;
    const bool read = ZarvoLib::readArea(image.area(), &data, &refusal);
    const bool notAsWritten = !read && refusal == ZarvoLib::NotAsWritten;
    const std::string broken = read || notAsWritten ? "" : refusal;
    if (form == ShowForm::Json) {
        std::cout << jsonSafe(image.text(), broken.empty()) << '\n';
        return Success;
    }
    // What the launcher refuses before it makes a plan.
    if (!broken.empty() && form == ShowForm::Plan) {
        ZarvoLib::LaunchPlan refused;
        refused.refusal = ZarvoLib::Refusal{ZarvoLib::TargetEnd::LauncherFailed, broken, ""};
        printPlan(refused, args, false, "", "");
        return Success;
    }
    if (!broken.empty()) {
        return fail(Failure,
                    printable(launcher) + ": the description does not decode: " + visible(broken));
    }

    bool tooLong = false;
    const ZarvoPath directory = launcherDirectory(launcher, &tooLong);
    if (tooLong) {
        warn(printable(launcher) + ": its real path is too long for the launcher to find itself");
    }
    const bool forWindows = image.forWindows();
    const bool elevated = startsElevated(launcher);
    const CallerEnvironment caller(forWindows, elevated && image.glibc());
    bool ownAsked = false;
    const auto own = [&] {
        ownAsked = true;
        return directory;
    };
    const auto lookup = [&](const std::string& name) { return caller.lookup(name); };
    const auto isProgram = [](const std::string& path) { return ZarvoLib::isProgram(path); };
    // As if the caller started it by the name it is shown by.
    ZarvoLib::LaunchPlan plan = ZarvoLib::plan(
        asPerformed(data, image),
        {own, lookup, isProgram, forWindows ? ZarvoLib::System::Windows : ZarvoLib::System::Unix,
         launcher.c_str(), elevated});
    // What the description leaves alone passes on as the C library left it.
    for (ZarvoLib::EnvValue& variable : caller.cleansed()) {
        const auto named = [&](const ZarvoLib::EnvValue& known) {
            return known.name == variable.name;
        };
        if (std::none_of(plan.result.begin(), plan.result.end(), named))
            plan.result.push_back(std::move(variable));
    }
    if (notAsWritten) {
        plan.refusal =
            ZarvoLib::Refusal{ZarvoLib::TargetEnd::LauncherFailed, ZarvoLib::NotAsWritten, ""};
    }
    // A launcher that needs its own directory and cannot learn it ends at once.
    if (!plan.refusal && tooLong && ownAsked) {
        plan.refusal =
            ZarvoLib::Refusal{ZarvoLib::TargetEnd::SelfNotFound, ZarvoLib::SelfNotFoundLine, ""};
    }
    if (!plan.refusal && !forWindows && ZarvoLib::hostSystem() == ZarvoLib::System::Unix)
        plan.refusal = startRefusal(plan, args, caller);
    const TargetCheck check = checkTarget(data, launcher, forWindows);
    if (form == ShowForm::Plan) {
        printPlan(plan, args, forWindows, check.interpreter, data.origin());
    } else {
        // A wrap's target is the name wrap gives the program it moved aside.
        // Judged on the file itself, as its target is resolved, through any link to it.
        const bool wrapped = WrapFiles::names(realFile(launcher)).target == data.app().string();
        const std::string tooLong = longPathProblem(check.resolved);
        if (!tooLong.empty()) warn("target " + printable(check.resolved) + " is " + tooLong);
        const std::string state =
            check.real == realFile(launcher)
                ? "the launcher itself: it would start itself again and again, up to the process "
                  "limit"
                : check.state;
        // The original beside the launcher comes first; the one where the wrap put it, for a copy.
        const bool fromOrigin = plan.target == data.origin() &&
                                ZarvoData::resolve(data.app(), directory).string() != data.origin();
        printText(data, plan, commandLine(plan, args, forWindows), forWindows, wrapped, fromOrigin,
                  state, check.interpreter);
        std::string taken;
        for (const ZarvoLib::EnvValue& variable : caller.cleansed())
            taken += (taken.empty() ? "" : ", ") + printable(variable.name);
        if (!taken.empty() && !plan.refusal) {
            std::cout << "elevated: its C library (glibc) removes or empties, before the "
                         "launcher reads them: "
                      << taken << '\n';
        }
    }
    return Success;
}
