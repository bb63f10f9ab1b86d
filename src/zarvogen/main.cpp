// zarvogen: makes launchers for any program and shows what a launcher starts.
#include "main.h"

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "create.h"
#include "createargs.h"
#include "escape.h"
#include "report.h"
#include "show.h"
#include "wrap.h"
#include "zarvolib.h"

namespace {

// CLI11 cannot describe "every word after TARGET is verbatim", so the create
// subcommand takes its operands from the words left after its options and
// says so in its usage line.
class FixedUsage : public CLI::Formatter {
public:
    explicit FixedUsage(std::string usage) : m_usage(std::move(usage)) {}
    std::string make_usage(const CLI::App*, std::string) const override {
        return "Usage: " + m_usage + "\n";
    }

private:
    std::string m_usage;
};

}  // namespace

int zarvogenMain(int argc, char** argv) {
    CLI::App app{
        "Makes launchers: small executables that start another program with leading "
        "arguments and environment assignments stored inside them.",
        "zarvogen"};
    app.set_version_flag("--version", ZarvoLib::version, "Print the version and exit");
    app.require_subcommand(1);

    CreateRequest request;
    CLI::App* createCommand = app.add_subcommand(
        "create",
        "Write a launcher at OUTPUT that starts TARGET with the leading arguments ARG... "
        "(verbatim, also when they begin with -). A relative TARGET is resolved when the "
        "launcher runs, against the launcher's own directory. The operations are applied in "
        "the order given; in their VALUE, DIR, TEXT and ARG, ${ZARVO_DIR} stands for the "
        "launcher's own directory and $$ for $.");
    createCommand->formatter(
        std::make_shared<FixedUsage>("zarvogen create [OPTION]... [--] OUTPUT TARGET [ARG...]"));
    CLI::App* wrapCommand = app.add_subcommand(
        "wrap",
        "Move PROGRAM aside to .NAME-wrapped beside it (NAME-wrapped.exe on Windows) and put "
        "a launcher of it in its place, with the leading arguments ARG... and the options of "
        "create; the launcher passes on the argv[0] its caller gave (--argv0 and the like "
        "override), takes PROGRAM's mode and owner, and all of it happens or none. With "
        "--force a wrapped PROGRAM gets a new launcher, or, where a new program has replaced "
        "its launcher, that program is wrapped instead.");
    wrapCommand->formatter(
        std::make_shared<FixedUsage>("zarvogen wrap [OPTION]... [--] PROGRAM [ARG...]"));
    // Listed for the help only: their words are read by parseCreate, which
    // takes every value verbatim, also one that begins with "-".
    for (CLI::App* command : {createCommand, wrapCommand}) {
        for (const CreateOption& option : createOptions(command == wrapCommand)) {
            if (option.values == 0) {
                command->add_flag(option.name, option.help);
            } else {
                command->add_option(option.name, option.help)
                    ->expected(1)  // its type names all its values
                    ->type_name(option.type);
            }
        }
        command->prefix_command();
    }

    std::string unwrapped;
    CLI::App* unwrapCommand = app.add_subcommand(
        "unwrap",
        "Put the program that zarvogen wrap moved aside back at PROGRAM, in place of its "
        "launcher, by one exchange: PROGRAM is never missing, and the program keeps its own "
        "file, mode, owner and access list.");
    unwrapCommand->add_option("PROGRAM", unwrapped, "A program that zarvogen wrap wrapped")
        ->required();

    bool json = false, plan = false;
    std::string launcher;
    std::vector<std::string> launcherArgs;
    CLI::App* showCommand = app.add_subcommand(
        "show",
        "Print what LAUNCHER starts, in this environment, when given ARG... (after --, "
        "those that begin with -).");
    CLI::Option* jsonFlag =
        showCommand->add_flag("--json", json, "Print only the stored description text");
    showCommand
        ->add_flag("--plan", plan,
                   "Print the launch as one JSON object: target, argv, cwd, and env, the value "
                   "each variable the description names ends with (null: removed)")
        ->excludes(jsonFlag);
    showCommand->add_option("LAUNCHER", launcher, "A launcher file")->required();
    showCommand->add_option("ARG", launcherArgs, "Arguments given to the launcher")
        ->excludes(jsonFlag);

    const auto isCommand = [&](const std::string& word) {
        return word == createCommand->get_name() || word == showCommand->get_name() ||
               word == wrapCommand->get_name() || word == unwrapCommand->get_name();
    };
    if (argc > 1 && argv[1][0] != '-' && !isCommand(argv[1])) {
        return fail(UsageError, std::string("unknown command ") + printable(argv[1]) +
                                    " (see zarvogen --help)");
    }
    const bool wrapping = argc > 1 && argv[1] == wrapCommand->get_name();
    if (argc > 1 && (argv[1] == createCommand->get_name() || wrapping)) {
        bool help = false;
        const std::string error =
            parseCreate(std::vector<std::string>(argv + 2, argv + argc), &request, &help, wrapping);
        if (help) {
            char* helpArgv[] = {argv[0], argv[1], const_cast<char*>("--help")};
            try {
                app.parse(3, helpArgv);
            } catch (const CLI::CallForHelp& e) {
                return app.exit(e);
            }
        }
        if (!error.empty()) return fail(UsageError, error);
        return wrapping ? wrap(request) : create(request);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return fail(UsageError, std::string(e.what()) + " (see zarvogen --help)");
    }

    if (unwrapCommand->parsed()) return unwrap(unwrapped);
    const ShowForm form = json ? ShowForm::Json : plan ? ShowForm::Plan : ShowForm::Text;
    return show(launcher, form, launcherArgs);
}
