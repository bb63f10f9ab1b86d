#include "wrap.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "escape.h"
#include "files.h"
#include "report.h"
#include "zarvoimagefile.h"
#include "zarvomapped.h"

namespace {

// What PROGRAM is decides what is moved where, so it is judged on the file
// inspected, loaded into an image of the caller's: one that cannot be read is
// not taken for a program.
struct Judged {
    std::string error;
    bool launcher = false;
    // A launcher whose target is the name wrap moves PROGRAM to: wrapped
    // again, it would start itself.
    bool startsWrapped = false;
    std::string machine;    // the system and CPU it is a program for
    ZarvoData description;  // a launcher's, where it decodes
    bool decodes = false;
};

Judged judge(const std::string& program, const WrapFiles::Program& found,
             const std::string& wrapped, ZarvoImage* image) {
    Judged judged;
    ZarvoImage& current = *image;
    const std::string loaded = current.load(program);
    if (current.readFailed()) {
        judged.error = "cannot tell whether " + printable(program) + " is a launcher: " + loaded;
    } else if (!WrapFiles::same(program, found)) {
        judged.error = WrapFiles::changed(program);
    }
    judged.launcher = loaded.empty();
    judged.machine = ZarvoMapped::machine(fileHead(program, 4096));
    try {
        if (judged.launcher) {
            judged.description = current.data();
            judged.decodes = true;
        }
        // Where its target is, as the launcher finds it: beside its own real file.
        judged.startsWrapped =
            judged.decodes && placeOf(targetHere(judged.description, program,
                                                 current.forWindows())) == placeOf(wrapped);
    } catch (const std::exception&) {
        judged.startsWrapped = false;
    }
    return judged;
}

// Why a launcher from `image` cannot take the place of a program for
// `machine`: it could not run where the program runs. "" where it can.
std::string otherSystem(const std::string& program, const std::string& machine,
                        const ZarvoImage& image) {
    const std::string templateIs =
        "the template " + printable(image.path()) + " is " +
        (image.machine().empty() ? "of no known system" : image.machine());
    if (!machine.empty() && machine != image.machine()) {
        return "cannot wrap " + ZarvoImageFile::quoted(program) + ": it is " + machine + ", but " +
               templateIs + "; a launcher in its place could not run where it runs";
    }
    // Windows starts nothing but its own programs, so a script stays without.
    if (machine.empty() && image.forWindows()) {
        return "cannot wrap " + ZarvoImageFile::quoted(program) +
               ": it is no Windows program, but " + templateIs + ", which starts nothing else";
    }
    return "";
}

std::string launcherOfItself(const std::string& program, const std::string& wrapped) {
    return printable(program) + " is a launcher whose original is missing (" + printable(wrapped) +
           "); wrapped, it would start itself: put the program back in its place first";
}

std::string linkToOriginal(const std::string& program, const std::string& wrapped) {
    return printable(program) + " is a link to its own original (" + printable(wrapped) +
           "); remove the link or restore the program first";
}

}  // namespace

std::string WrapFiles::changed(const std::string& program) {
    return "cannot wrap " + ZarvoImageFile::quoted(program) +
           ": it changed while it was being wrapped (another wrap, an install?); it is left as "
           "it is now";
}

int wrap(CreateRequest request) {
    const std::string program = request.output;
    const WrapFiles::Names names = WrapFiles::names(program);
    request.target = names.target;
    request.wrapping = true;
    // Usage texts and $0 show the name the caller used, as with the program itself.
    const bool namesArgv0 =
        std::any_of(request.ops.begin(), request.ops.end(),
                    [](const ZarvoOp& op) { return ZarvoOp::decidesArgv0(op.kind); });
    if (!namesArgv0) request.ops.push_back({ZarvoOp::Argv0Inherit, {}});

    WrapFiles::Program found;
    std::string error = WrapFiles::inspect(program, &found);
    if (!error.empty()) return fail(Failure, error);
    auto image = std::make_unique<ZarvoImage>();
    const Judged judged = judge(program, found, names.wrapped, image.get());
    if (!judged.error.empty()) return fail(Failure, judged.error);
    const bool launcher = judged.launcher;
    // Set aside, the link itself would take the original's name, and the
    // program would have none left.
    if (WrapFiles::resolvesTo(names.wrapped, found))
        return fail(Failure, linkToOriginal(program, names.wrapped));

    bool move = true, replace = false;
    // A wrap already, amended: its launcher takes the new options too, made
    // anew from itself, and its original stays.
    const bool amending = request.amend && judged.startsWrapped && exists(names.wrapped);
    // An amended launcher is its own template, as it was loaded; PROGRAM is
    // let go otherwise, since Windows cannot replace an open file.
    if (!amending || !request.templatePath.empty()) image = std::make_unique<ZarvoImage>();
    // Without an identity (Windows) no two names are known to be one file.
    if (!found.identity.empty() && exists(names.wrapped) && WrapFiles::same(names.wrapped, found)) {
        // A wrap stopped between its link and its rename, or a link made by
        // hand: the original has its second name already and stays there.
        if (launcher) return fail(Failure, launcherOfItself(program, names.wrapped));
        warn(printable(names.wrapped) + " is another name of " + printable(program) +
             " already; it is kept as the original");
        move = false;
    } else if (amending) {
        move = false;
    } else if (exists(names.wrapped)) {
        // Wrapped before: --force makes the launcher anew, or, where a new
        // program has taken its place (no description area), wraps that one.
        if (!request.force) {
            return fail(Failure, printable(program) + " is wrapped already (" +
                                     printable(names.wrapped) +
                                     " exists); --force makes its launcher anew");
        }
        move = !launcher;
        replace = move;
    } else if (judged.startsWrapped) {
        return fail(Failure, launcherOfItself(program, names.wrapped));
    }

    // The launcher finds the original where the wrap put it, too: a copy of
    // the launcher alone has none beside it.
    // (None past the length a launcher can start.)
    if (!realPathTooLong(names.wrapped)) request.origin = placeOf(names.wrapped);
    ZarvoData data;
    const int status =
        prepare(request, image.get(), &data, amending ? &judged.description : nullptr);
    if (status != Success) return status;
    error = otherSystem(program, judged.machine, *image);
    if (!error.empty()) return fail(Failure, error);
    const std::string problem = placeProblem(data, program, image->forWindows());
    if (!problem.empty()) return fail(Failure, problem);
    // The launcher takes the name PROGRAM, a link there included.
    const std::string place = placeOf(program);
    // A launcher made anew starts the original that is there, which must not
    // be itself; a moved original is looked at where the save puts it.
    std::optional<TargetCheck> check;
    if (!move) {
        check = checkTarget(data, place, image->forWindows());
        if (check->real == place) return fail(Failure, startsItself(program));
    }
    const auto step = WrapFiles::setAside(program, found, names.wrapped, move, replace);
    error = image->save(program, true, step.get());
    if (!error.empty()) return fail(Failure, error);
    if (!check) check = checkTarget(data, place, image->forWindows());
    warnOfTarget(data, *check, image->machine());
    if (!check->interpreter.empty()) {
        warn(printable(program) + " is a #! script: its interpreter is given the path " +
             printable(check->resolved) +
             ", which the script sees as $0, not the name it is called by");
    }
    return Success;
}

int unwrap(const std::string& program) {
    const WrapFiles::Names names = WrapFiles::names(program);
    WrapFiles::Program launcher, original;
    std::string error = WrapFiles::inspect(program, &launcher, "unwrap");
    if (!error.empty()) return fail(Failure, error);
    // Let go before the exchange, since Windows cannot replace an open file.
    const Judged judged = [&] {
        ZarvoImage image;
        return judge(program, launcher, names.wrapped, &image);
    }();
    if (!judged.error.empty()) return fail(Failure, judged.error);
    if (!judged.launcher) return fail(Failure, printable(program) + " is not a launcher");
    if (!judged.startsWrapped) {
        return fail(Failure, printable(program) +
                                 " is a launcher, but not one that zarvogen wrap "
                                 "made: its target is not " +
                                 printable(names.wrapped));
    }
    if (!exists(names.wrapped))
        return fail(Failure, "the original " + printable(names.wrapped) + " is missing");
    if (!regularFile(names.wrapped)) {
        return fail(Failure, "the original " + printable(names.wrapped) + " is not a regular file");
    }
    error = WrapFiles::inspect(names.wrapped, &original, "unwrap");
    if (!error.empty()) return fail(Failure, error);
    error = WrapFiles::restore(program, launcher, names.wrapped, original);
    if (!error.empty()) return fail(Failure, error);
    return Success;
}
