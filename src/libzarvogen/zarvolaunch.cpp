#include "zarvolaunch.h"

#include "zarvo.h"
#include "zarvodata.h"
#include "zarvolib.h"

namespace {

void setVariable(const std::string& name, const std::string& value) {
    ZarvoLog(ZarvoLog::Debug).log() << "setenv: " << name << "=" << value;
    ZarvoLib::setenv(name, value);
}

}  // namespace

ZarvoLib::LaunchExtras ZarvoLib::prepare(const ZarvoData& data) {
    // Only the description can move HOME, so without it the home is not even read.
    const ZarvoData::EnvList env = data.env();
    if (!env.empty() || !data.ops().empty()) ZarvoLog::fixLocation();
    for (const auto& [name, value] : env) setVariable(name, value);

    // Found only when an operation asks for it, with the same failure path.
    const auto directory = [] { return ZarvoLib::binaryName().parent_path().string(); };
    const auto expand = [&](const std::string& text) { return ZarvoData::expand(text, directory); };
    LaunchExtras extras;
    for (const ZarvoOp& op : data.ops()) {
        const std::vector<std::string>& v = op.values;
        switch (op.kind) {
            case ZarvoOp::Set:
                setVariable(v[0], expand(v[1]));
                break;
            case ZarvoOp::Default:
                if (ZarvoLib::getenv(v[0]).empty()) setVariable(v[0], expand(v[1]));
                break;
            case ZarvoOp::Unset:
                ZarvoLog(ZarvoLog::Debug).log() << "unsetenv: " << v[0];
                ZarvoLib::unsetenv(v[0]);
                break;
            case ZarvoOp::Prefix:
            case ZarvoOp::Suffix: {
                setVariable(v[0],
                            ZarvoOp::affixed(op.kind, ZarvoLib::getenv(v[0]), v[1], expand(v[2])));
                break;
            }
            case ZarvoOp::Chdir:
                // Resolved as a relative target is.
                extras.directory = data.makeAbsouteCommand(ZarvoPath(expand(v[0]))).string();
                ZarvoLog(ZarvoLog::Debug).log() << "chdir: " << *extras.directory;
                break;
            case ZarvoOp::Argv0:
                extras.argv0 = expand(v[0]);
                ZarvoLog(ZarvoLog::Debug).log() << "argv0: " << *extras.argv0;
                break;
            case ZarvoOp::Add:
            case ZarvoOp::Append:
                for (const std::string& arg : v) {
                    (op.kind == ZarvoOp::Add ? extras.added : extras.appended)
                        .push_back(expand(arg));
                }
                break;
        }
    }
    return extras;
}

int ZarvoLib::run(const ZarvoData& data, const std::vector<std::string>& args) {
    std::vector<char*> strings;
    strings.reserve(args.size());
    for (const std::string& arg : args) strings.push_back(const_cast<char*>(arg.c_str()));
    return run(data, strings.data(), strings.data() + strings.size());
}
