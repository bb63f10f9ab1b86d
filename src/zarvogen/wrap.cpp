#include "wrap.h"

#include <algorithm>

#include "escape.h"
#include "files.h"
#include "report.h"

int wrap(CreateRequest request) {
    const std::string program = request.output;
    const WrapFiles::Names names = WrapFiles::names(program);
    request.target = names.target;
    request.wrapping = true;
    // Usage texts and $0 show the name the caller used, as with the program itself.
    const bool namesArgv0 =
        std::any_of(request.ops.begin(), request.ops.end(), [](const ZarvoOp& op) {
            return op.kind == ZarvoOp::Argv0 || op.kind == ZarvoOp::Argv0Inherit ||
                   op.kind == ZarvoOp::Argv0Resolve;
        });
    if (!namesArgv0) request.ops.push_back({ZarvoOp::Argv0Inherit, {}});

    WrapFiles::Program found;
    std::string error = WrapFiles::inspect(program, &found);
    if (!error.empty()) return fail(Failure, error);
    // Wrapped before: --force makes the launcher anew, or, where a new
    // program has taken its place (no description area), wraps that one.
    bool move = true, replace = false;
    if (exists(names.wrapped)) {
        if (!request.force) {
            return fail(Failure, printable(program) + " is wrapped already (" +
                                     printable(names.wrapped) +
                                     " exists); --force makes its launcher anew");
        }
        move = !ZarvoImage().load(program).empty();
        replace = move;
    }

    ZarvoImage image;
    ZarvoData data;
    const int status = prepare(request, &image, &data);
    if (status != Success) return status;
    const auto step = WrapFiles::setAside(program, found, names.wrapped, move, replace);
    error = image.save(program, true, step.get());
    if (!error.empty()) return fail(Failure, error);
    warnOfTarget(data, program, image.forWindows());
    return Success;
}
