#include "zarvolaunch.h"

#include "zarvo.h"
#include "zarvodata.h"
#include "zarvolib.h"
#include "zarvoprocess.h"

namespace {

using ZarvoLib::EnvRules;
using ZarvoLib::EnvValue;

// Windows folds the letter case of every script; the ASCII letters, which
// portable names are made of, are folded here.
bool sameName(EnvRules rules, const std::string& a, const std::string& b) {
    if (rules == EnvRules::Unix) return a == b;
    if (a.size() != b.size()) return false;
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// A name the system will not take. Windows keeps a leading '=' for its
// per-drive directories ("=C:"), so only a later one is refused there.
bool refused(EnvRules rules, const std::string& name) {
    return name.empty() || name.find('=', rules == EnvRules::Windows ? 1 : 0) != std::string::npos;
}

// The environment as the steps so far leave it, over the one the launch starts in.
class Environment {
public:
    Environment(ZarvoLib::Callback<std::string(const std::string&)> lookup, EnvRules rules)
        : m_lookup(lookup), m_rules(rules) {}

    std::string get(const std::string& name) const {
        const EnvValue* known = find(name);
        return known ? known->value.value_or("") : m_lookup(name);
    }

    void change(const std::string& name, std::optional<std::string> value,
                std::vector<EnvValue>* steps) {
        if (refused(m_rules, name)) return;
        steps->push_back({name, value});
        if (EnvValue* known = find(name)) {
            known->value = std::move(value);
        } else {
            m_result.push_back({name, std::move(value)});
        }
    }

    // Named, but left as it is.
    void keep(const std::string& name) {
        if (refused(m_rules, name) || find(name)) return;
        m_result.push_back({name, m_lookup(name)});
    }

    std::vector<EnvValue> result() && { return std::move(m_result); }

private:
    const EnvValue* find(const std::string& name) const {
        for (const EnvValue& known : m_result) {
            if (sameName(m_rules, known.name, name)) return &known;
        }
        return nullptr;
    }
    EnvValue* find(const std::string& name) {
        return const_cast<EnvValue*>(static_cast<const Environment*>(this)->find(name));
    }

    const ZarvoLib::Callback<std::string(const std::string&)> m_lookup;
    const EnvRules m_rules;
    std::vector<EnvValue> m_result;
};

// Sets the plan's variables in this process, which the target inherits.
void apply(const ZarvoLib::LaunchPlan& plan) {
    // Only the description can move HOME, so without a change the home is not even read.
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
    if (plan.directory) ZarvoLog(ZarvoLog::Debug).log() << "chdir: " << *plan.directory;
    if (plan.argv0 != plan.target) ZarvoLog(ZarvoLog::Debug).log() << "argv0: " << plan.argv0;
}

}  // namespace

ZarvoLib::LaunchPlan ZarvoLib::plan(const ZarvoData& data, Callback<ZarvoPath()> directory,
                                    Callback<std::string(const std::string&)> lookup,
                                    EnvRules rules) {
    const auto resolve = [&](const ZarvoPath& path) {
        return (path.is_absolute() ? path : directory() / path).string();
    };
    const auto directoryText = [&] { return directory().string(); };
    const auto expand = [&](const std::string& text) {
        return ZarvoData::expand(text, directoryText);
    };

    LaunchPlan plan;
    Environment env(lookup, rules);
    for (const auto& [name, value] : data.env()) env.change(name, value, &plan.steps);
    plan.leading = data.args();
    std::optional<std::string> argv0;
    for (const ZarvoOp& op : data.ops()) {
        const std::vector<std::string>& v = op.values;
        switch (op.kind) {
            case ZarvoOp::Set:
                env.change(v[0], expand(v[1]), &plan.steps);
                break;
            case ZarvoOp::Default:
                if (env.get(v[0]).empty()) {
                    env.change(v[0], expand(v[1]), &plan.steps);
                } else {
                    env.keep(v[0]);
                }
                break;
            case ZarvoOp::Unset:
                env.change(v[0], std::nullopt, &plan.steps);
                break;
            case ZarvoOp::Prefix:
            case ZarvoOp::Suffix:
                env.change(v[0], ZarvoOp::affixed(op.kind, env.get(v[0]), v[1], expand(v[2])),
                           &plan.steps);
                break;
            case ZarvoOp::Chdir:
                // Relative to the launcher, as a relative target is.
                plan.directory = resolve(ZarvoPath(expand(v[0])));
                break;
            case ZarvoOp::Argv0:
                argv0 = expand(v[0]);
                break;
            case ZarvoOp::Add:
            case ZarvoOp::Append:
                for (const std::string& arg : v) {
                    (op.kind == ZarvoOp::Add ? plan.leading : plan.trailing).push_back(expand(arg));
                }
                break;
        }
    }
    plan.target = resolve(data.app());
    plan.argv0 = argv0 ? *argv0 : plan.target;
    plan.result = std::move(env).result();
    plan.exec = data.exec();
    return plan;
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

ZarvoLib::TargetEnd ZarvoLib::launch(const ZarvoData& data, char* const* first, char* const* last) {
    const auto directory = [] { return binaryName().parent_path(); };
    const auto lookup = [](const std::string& name) { return ZarvoLib::getenv(name); };
    const LaunchPlan plan = ZarvoLib::plan(data, directory, lookup, hostRules());
    apply(plan);
    return start(plan, first, last);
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
    return static_cast<int>(runStatus(launch(data, strings.data(), strings.data() + args.size())));
}

std::vector<char*> ZarvoLib::pointers(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (const std::string& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}
