#include "zarvolaunch.h"

#include <algorithm>

#include "zarvo.h"
#include "zarvodata.h"
#include "zarvoenv.h"
#include "zarvolib.h"
#include "zarvoprocess.h"
#include "zarvoself.h"

namespace {

using ZarvoLib::EnvValue;
using ZarvoLib::System;

// Windows compares variable names without regard to letter case. The plan
// folds the ASCII letters, which portable names are made of.
bool sameName(System system, const std::string& a, const std::string& b) {
    if (system == System::Unix) return a == b;
    return a.size() == b.size() && ZarvoLib::foldCase(a) == ZarvoLib::foldCase(b);
}

// A name the system will not take. Windows keeps a leading '=' for its
// per-drive directories ("=C:"), so only a later one is refused there.
bool refused(System system, const std::string& name) {
    return name.empty() || name.find('=', system == System::Windows ? 1 : 0) != std::string::npos;
}

// The environment as the steps so far leave it, over the one the launch starts in.
class Environment {
public:
    Environment(ZarvoLib::Callback<std::string(const std::string&)> lookup, System system)
        : m_lookup(lookup), m_system(system) {}

    std::string get(const std::string& name) const {
        const EnvValue* known = find(name);
        return known ? known->value.value_or("") : m_lookup(name);
    }

    void change(const std::string& name, std::optional<std::string> value) {
        if (refused(m_system, name)) return;
        m_steps.push_back({name, value});
        if (EnvValue* known = find(name)) {
            known->value = std::move(value);
        } else {
            m_result.push_back({name, std::move(value)});
        }
    }

    // The description names the variable but leaves its value as it is.
    void keep(const std::string& name) {
        if (refused(m_system, name) || find(name)) return;
        m_result.push_back({name, m_lookup(name)});
    }

    // The changes in order, and what each variable ends as.
    void finish(ZarvoLib::LaunchPlan* plan) && {
        plan->steps = std::move(m_steps);
        plan->result = std::move(m_result);
    }

private:
    const EnvValue* find(const std::string& name) const {
        for (const EnvValue& known : m_result) {
            if (sameName(m_system, known.name, name)) return &known;
        }
        return nullptr;
    }
    EnvValue* find(const std::string& name) {
        return const_cast<EnvValue*>(static_cast<const Environment*>(this)->find(name));
    }

    const ZarvoLib::Callback<std::string(const std::string&)> m_lookup;
    const System m_system;
    std::vector<EnvValue> m_steps;
    std::vector<EnvValue> m_result;
};

// Where a shell finds the command `name` in `path`: a name with a '/' as it
// stands, else the first program of that name in a directory of the list (an
// empty element is the current directory), or the name when there is none.
std::string searched(const std::string& name, const std::string& path,
                     ZarvoLib::Callback<bool(const std::string&)> isProgram) {
    if (name.empty() || name.find('/') != std::string::npos) return name;
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string directory = end == start ? "." : path.substr(start, end - start);
        const std::string candidate = directory + "/" + name;
        if (isProgram(candidate)) return candidate;
        start = end + 1;
    }
    return name;
}

// Sets the plan's variables in this process, which the target inherits.
void apply(const ZarvoLib::LaunchPlan& plan) {
    // Only the description can move HOME, so the log reads it only when a
    // change is about to be made.
    if (!plan.steps.empty()) ZarvoLog::fixLocation();
    for (const EnvValue& step : plan.steps) {
        if (step.value) {
            ZarvoLog(ZarvoLog::Debug).log() << "setenv: " << step.name << "=" << *step.value;
            ZarvoLib::setenv(step.name, *step.value);
        } else {
            ZarvoLog(ZarvoLog::Debug).log() << "unsetenv: " << step.name;
            ZarvoLib::unsetenv(step.name);
        }
    }
    // What the description named but left as it was has one entry too, so
    // that every reader sees the value the plan gives.
    for (const EnvValue& variable : plan.result) {
        if (variable.value) ZarvoLib::keepFirst(variable.name);
    }
    if (plan.directory) ZarvoLog(ZarvoLog::Debug).log() << "chdir: " << *plan.directory;
    if (plan.argv0 != plan.target) ZarvoLog(ZarvoLog::Debug).log() << "argv0: " << plan.argv0;
}

}  // namespace

std::string ZarvoLib::foldCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool ZarvoLib::isAbsolute(System system, const std::string& path) {
    return ZarvoPath::isAbsolute(path, system == System::Windows);
}

namespace {

// One plan in the making: the caller's inputs, the environment as the
// operations leave it, and whether anything asked for the launcher's own
// directory.
class Planner {
public:
    explicit Planner(const ZarvoLib::PlanInputs& inputs)
        : m_inputs(inputs), m_env(inputs.lookup, inputs.system) {}

    // The paths the launch makes are written with the system's own
    // separators: Windows programs that read a path (their own, or one in an
    // argument or variable) take '/' for an option or a name.
    std::string native(std::string path) const {
        if (m_inputs.system == System::Windows) std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }
    // With elevated rights the launcher's location is the caller's choice (a
    // hard link puts it anywhere), so whatever would be found from it is
    // refused, as the dynamic loader ignores $ORIGIN in such a program.
    ZarvoPath ownDirectory() {
        m_ownDirectoryAsked = true;
        return m_inputs.elevated ? ZarvoPath() : m_inputs.directory();
    }
    bool ownDirectoryAsked() const { return m_ownDirectoryAsked; }
    std::string resolve(const ZarvoPath& path) {
        return native(ZarvoData::makeAbsouteCommand(path, m_inputs.system == System::Windows, [&] {
                          return ownDirectory();
                      }).string());
    }
    std::string expand(const std::string& text) {
        return ZarvoData::expand(text, [&] { return native(ownDirectory().string()); });
    }

    Environment& env() { return m_env; }
    const std::optional<std::string>& argv0() const { return m_argv0; }

    void apply(const ZarvoOp& op, ZarvoLib::LaunchPlan* plan) {
        const std::vector<std::string>& v = op.values;
        switch (op.kind) {
            case ZarvoOp::Set:
                m_env.change(v[0], expand(v[1]));
                break;
            case ZarvoOp::Default:
                if (m_env.get(v[0]).empty()) {
                    m_env.change(v[0], expand(v[1]));
                } else {
                    m_env.keep(v[0]);
                }
                break;
            case ZarvoOp::Unset:
                m_env.change(v[0], std::nullopt);
                break;
            case ZarvoOp::Prefix:
            case ZarvoOp::Suffix:
            case ZarvoOp::PrefixUnchecked:
            case ZarvoOp::SuffixUnchecked:
                // An operation that would add an empty element (only another
                // producer writes one) changes nothing. A variable that stays
                // unset stays out of the plan, as nothing named it.
                if (std::optional<std::string> value =
                        ZarvoOp::affixed(op.kind, m_env.get(v[0]), v[1], expand(v[2]))) {
                    m_env.change(v[0], std::move(*value));
                } else if (!m_env.get(v[0]).empty()) {
                    m_env.keep(v[0]);
                }
                break;
            case ZarvoOp::Chdir:
                // A relative directory is taken against the launcher's own, as a
                // relative target is.
                plan->directory = resolve(ZarvoPath(expand(v[0])));
                break;
            case ZarvoOp::Argv0:
                m_argv0 = expand(v[0]);
                break;
            case ZarvoOp::Add:
            case ZarvoOp::Append:
                for (const std::string& arg : v) {
                    (op.kind == ZarvoOp::Add ? plan->leading : plan->trailing)
                        .push_back(expand(arg));
                }
                break;
            case ZarvoOp::Argv0Inherit:
            case ZarvoOp::Argv0Resolve:
                m_argv0.reset();
                if (m_inputs.argv0) {
                    m_argv0 =
                        op.kind == ZarvoOp::Argv0Inherit || m_inputs.system == System::Windows
                            ? m_inputs.argv0
                            : searched(m_inputs.argv0, m_inputs.lookup("PATH"), m_inputs.isProgram);
                }
                break;
            case ZarvoOp::Subreaper:
                plan->subreaper = true;
                break;
        }
    }

private:
    const ZarvoLib::PlanInputs& m_inputs;
    Environment m_env;
    std::optional<std::string> m_argv0;
    bool m_ownDirectoryAsked = false;
};

}  // namespace

ZarvoLib::LaunchPlan ZarvoLib::plan(const ZarvoData& data, const PlanInputs& inputs) {
    LaunchPlan plan;
    // No program can be given a string past a NUL: it would get less than
    // the description says, and show would say more than happens.
    const std::string member = memberWithNul(data);
    if (!member.empty()) {
        plan.refusal = Refusal{TargetEnd::LauncherFailed,
                               "Zarvo: the description holds a NUL byte in " + member +
                                   ", which no program can be given",
                               ""};
        return plan;
    }
    Planner planner(inputs);
    for (const auto& [name, value] : data.env()) planner.env().change(name, value);
    plan.leading = data.args();
    for (const ZarvoOp& op : data.ops()) planner.apply(op, &plan);
    plan.target = planner.resolve(data.app());
    // A copy of a wrap's launcher has no original beside it: it starts the
    // one where the wrap put it, and a pair moved together still starts its own.
    if (!data.origin().empty() && !isAbsolute(inputs.system, data.app().string()) &&
        !inputs.elevated && !inputs.isProgram(plan.target)) {
        const std::string origin = planner.native(data.origin());
        if (inputs.isProgram(origin)) {
            plan.target = origin;
        } else {
            plan.otherPlace = origin;
        }
    }
    plan.argv0 = planner.argv0() ? *planner.argv0() : plan.target;
    std::move(planner.env()).finish(&plan);
    plan.exec = data.exec();
    if (inputs.elevated && planner.ownDirectoryAsked()) {
        plan.refusal = Refusal{TargetEnd::TargetUnrunnable,
                               "Zarvo: with elevated rights a launcher finds nothing from its own "
                               "location: a relative target or working directory, or ${ZARVO_DIR}, "
                               "is refused",
                               data.app().string()};
    } else if (inputs.system == System::Windows && isBatchFile(plan.target)) {
        plan.refusal = Refusal{TargetEnd::TargetUnrunnable,
                               "Zarvo: a batch file cannot be started safely: cmd.exe would run "
                               "what its arguments hold",
                               plan.target};
    }
    return plan;
}

std::string ZarvoLib::interpreterLine(const std::string& head) {
    if (head.compare(0, 2, "#!") != 0) return "";
    const std::string line = head.substr(2, head.find('\n') - 2);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    // The system ends the line at its line feed and trims blanks, not a
    // carriage return: one stays part of the name it looks for.
    return line.substr(first, line.find_last_not_of(" \t") + 1 - first);
}

std::string ZarvoLib::memberWithNul(const ZarvoData& data) {
    const auto nul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
    const auto anyNul = [&](const std::vector<std::string>& list) {
        return std::any_of(list.begin(), list.end(), nul);
    };
    if (nul(data.app().string())) return "\"app\"";
    if (anyNul(data.args())) return "\"args\"";
    for (const auto& [name, value] : data.env()) {
        if (nul(name) || nul(value)) return "\"env\"";
    }
    for (const ZarvoOp& op : data.ops()) {
        if (anyNul(op.values)) return std::string("\"ops\" (") + ZarvoOp::name(op.kind) + ")";
    }
    return "";
}

bool ZarvoLib::isBatchFile(const std::string& path) {
    const std::string name = path.substr(0, path.find_last_not_of(". ") + 1);
    if (name.size() < 4) return false;
    const std::string extension = foldCase(name.substr(name.size() - 4));
    return extension == ".bat" || extension == ".cmd";
}

std::vector<char*> ZarvoLib::LaunchPlan::argv(char* const* first, char* const* last) const {
    const auto text = [](const std::string& s) { return const_cast<char*>(s.c_str()); };
    std::vector<char*> out;
    out.reserve(1 + leading.size() + static_cast<std::size_t>(last - first) + trailing.size() + 1);
    out.push_back(text(argv0));
    for (const std::string& arg : leading) out.push_back(text(arg));
    out.insert(out.end(), first, last);
    for (const std::string& arg : trailing) out.push_back(text(arg));
    out.push_back(nullptr);
    return out;
}

ZarvoLib::TargetEnd ZarvoLib::launch(const ZarvoData& data, const char* argv0, char* const* first,
                                     char* const* last, Afterwards afterwards,
                                     const std::string* callerText) {
    const auto directory = [] { return binaryName().parent_path(); };
    const auto lookup = [](const std::string& name) { return ZarvoLib::getenv(name); };
    const auto isProgram = [](const std::string& path) { return ZarvoLib::isProgram(path); };
    const LaunchPlan plan = ZarvoLib::plan(
        data, {directory, lookup, isProgram, hostSystem(), argv0, ZarvoLib::elevated()});
    if (plan.refusal) {
        ZarvoLog(ZarvoLog::Error).log() << plan.refusal->reason;
        if (!plan.refusal->target.empty()) {
            reportTarget(plan.refusal->target);
        }
        TargetEnd end;
        end.cause = plan.refusal->cause;
        return end;
    }
    apply(plan);
    return start(plan, first, last, afterwards, callerText);
}

int ZarvoLib::notRunStatus(TargetEnd::Cause cause) {
    switch (cause) {
        case TargetEnd::TargetMissing:
            return 127;
        case TargetEnd::TargetUnrunnable:
            return 126;
        case TargetEnd::SelfNotFound:
            return 1;
        case TargetEnd::LauncherFailed:
            break;
    }
    return 255;
}

std::string ZarvoLib::targetLine(const std::string& target, const std::string& otherPlace) {
    return "Zarvo: target: " + target +
           (otherPlace.empty() ? "" : " (nor " + otherPlace + ", where it was wrapped)");
}

std::string ZarvoLib::directoryLine(const std::string& directory, unsigned long error) {
    return "Zarvo: cannot enter the working directory " + directory + ": " + errorText(error);
}

ZarvoLog ZarvoLib::reportTarget(const std::string& target, const std::string& otherPlace) {
    return ZarvoLog(ZarvoLog::Error).log() << targetLine(target, otherPlace);
}

void ZarvoLib::reportDirectory(const std::string& directory, unsigned long error) {
    ZarvoLog(ZarvoLog::Error).log() << directoryLine(directory, error);
}

long long ZarvoLib::runStatus(const TargetEnd& end) {
    switch (end.how) {
        case TargetEnd::Exited:
            return end.code;
        case TargetEnd::Signaled:
            return end.signal + (end.coreDumped ? 128 : 0);
        case TargetEnd::NotRun:
            break;
    }
    return -1;
}

int ZarvoLib::run(const ZarvoData& data, const std::vector<std::string>& args) {
    const std::vector<char*> strings = pointers(args);
    return static_cast<int>(runStatus(
        launch(data, nullptr, strings.data(), strings.data() + args.size(), Afterwards::GoOn)));
}

std::vector<char*> ZarvoLib::pointers(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}
