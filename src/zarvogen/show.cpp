#include "show.h"

#include <exception>
#include <iostream>

#include "report.h"
#include "target.h"
#include "zarvoimage.h"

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
    std::cout << "command:  " << visible(data.formatCommandIn(directory, {})) << '\n';
    return Success;
}
