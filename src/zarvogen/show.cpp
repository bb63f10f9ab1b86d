#include "show.h"

#include <exception>
#include <iostream>

#include "files.h"
#include "report.h"
#include "zarvoimage.h"
#include "zarvolib.h"

int show(const std::string& launcher, bool json) {
    ZarvoImage image;
    const std::string error = image.load(launcher);
    if (!error.empty()) return fail(Failure, error);
    if (json) {
        std::cout << image.text() << '\n';
        return Success;
    }

    ZarvoData data;
    try {
        data = image.data();
    } catch (const std::exception& e) {
        return fail(Failure,
                    printable(launcher) + ": the description does not decode: " + e.what());
    }
    bool tooLong = false;
    const ZarvoPath directory = launcherDirectory(launcher, &tooLong);
    if (tooLong) {
        warn(printable(launcher) + ": its real path is too long for the launcher to find itself");
    }
    const std::string resolved = ZarvoData::resolve(data.app(), directory).string();
    std::cout << "target:   " << printable(data.app().string()) << '\n';
    std::cout << "resolved: " << printable(resolved) << " (" << targetState(resolved) << ")\n";
    for (const std::string& arg : data.args()) std::cout << "argument: " << printable(arg) << '\n';
    for (const auto& [name, value] : data.env()) {
        std::cout << "env:      " << printable(name) << '=' << printable(value) << '\n';
    }

    // Each operation as stored, and as the launcher computes it in its directory.
    const auto expand = [&](const std::string& text) {
        return ZarvoData::expand(text, [&] { return directory.string(); });
    };
    const auto computed = [&](const std::string& stored, const std::string& value) {
        return value == stored ? std::string() : " -> " + printable(value);
    };
    std::string first = resolved, workdir;
    std::vector<std::string> words = data.args(), appended;
    for (const ZarvoOp& op : data.ops()) {
        const std::vector<std::string>& v = op.values;
        std::cout << (std::string(ZarvoOp::name(op.kind)) + ":          ").substr(0, 10);
        switch (op.kind) {
            case ZarvoOp::Set:
                std::cout << printable(v[0]) << '=' << printable(v[1])
                          << computed(v[1], expand(v[1]));
                break;
            case ZarvoOp::Default:
                std::cout << printable(v[0]) << '=' << printable(v[1])
                          << computed(v[1], expand(v[1])) << " (when unset or empty)";
                break;
            case ZarvoOp::Unset:
                std::cout << printable(v[0]);
                break;
            case ZarvoOp::Prefix:
            case ZarvoOp::Suffix: {
                const std::string result =
                    ZarvoOp::affixed(op.kind, ZarvoLib::getenv(v[0]), v[1], expand(v[2]));
                std::cout << printable(v[0]) << ' ' << printable(v[1]) << ' ' << printable(v[2])
                          << " -> " << printable(result) << " (with this environment's " << v[0]
                          << ")";
                break;
            }
            case ZarvoOp::Chdir: {
                const ZarvoPath dir(expand(v[0]));
                workdir = ZarvoData::resolve(dir, directory).string();
                std::cout << printable(v[0]) << computed(v[0], workdir);
                break;
            }
            case ZarvoOp::Argv0:
                first = expand(v[0]);
                std::cout << printable(v[0]) << computed(v[0], first);
                break;
            case ZarvoOp::Add:
            case ZarvoOp::Append:
                for (std::size_t i = 0; i < v.size(); ++i) {
                    const std::string value = expand(v[i]);
                    (op.kind == ZarvoOp::Add ? words : appended).push_back(value);
                    std::cout << (i ? " " : "") << printable(v[i]) << computed(v[i], value);
                }
                break;
        }
        std::cout << '\n';
    }
    // The caller's arguments go between the added and the appended ones.
    std::string command = data.quote(first) + data.quoteArgs(words);
    if (!appended.empty()) command += " [ARG...]" + data.quoteArgs(appended);
    std::cout << "command:  " << visible(command) << '\n';
    if (!workdir.empty()) std::cout << "workdir:  " << printable(workdir) << '\n';
    return Success;
}
