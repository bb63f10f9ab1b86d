// zarvogen: makes launchers for any program and shows what a launcher starts.
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "create.h"
#include "report.h"
#include "show.h"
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

int main(int argc, char** argv) {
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
        "launcher runs, against the launcher's own directory.");
    createCommand->formatter(
        std::make_shared<FixedUsage>("zarvogen create [--env NAME=VALUE]... [--template FILE] "
                                     "[--force] [--] OUTPUT TARGET [ARG...]"));
    createCommand
        ->add_option("--env", request.assignments, "Set NAME to VALUE first; repeatable, in order")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    createCommand
        ->add_option("--template", request.templatePath,
                     "Launcher to copy (default: the installed one)")
        ->type_name("FILE");
    createCommand->add_flag("--force", request.force, "Replace OUTPUT if it exists");
    createCommand->prefix_command();

    bool json = false;
    std::string launcher;
    CLI::App* showCommand = app.add_subcommand("show", "Print what LAUNCHER starts.");
    showCommand->add_flag("--json", json, "Print only the stored description text");
    showCommand->add_option("LAUNCHER", launcher, "A launcher file")->required();

    const auto isCommand = [&](const std::string& word) {
        return word == createCommand->get_name() || word == showCommand->get_name();
    };
    if (argc > 1 && argv[1][0] != '-' && !isCommand(argv[1])) {
        return fail(UsageError, std::string("unknown command ") + printable(argv[1]) +
                                    " (see zarvogen --help)");
    }
    // CLI11 refuses a "--" before OUTPUT, so create's words after one are
    // taken apart from the parse: every one of them is an operand.
    int parsed = argc;
    std::vector<std::string> afterDashes;
    if (argc > 1 && argv[1] == createCommand->get_name()) {
        for (int i = 2; i < argc; ++i) {
            const std::string word = argv[i];
            if (word == "--") {
                afterDashes.assign(argv + i + 1, argv + argc);
                parsed = i;
                break;
            }
            if (word == "--env" || word == "--template")
                ++i;
            else if (word.empty() || word[0] != '-')
                break;
        }
    }
    try {
        app.parse(parsed, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return fail(UsageError, std::string(e.what()) + " (see zarvogen --help)");
    }

    if (showCommand->parsed()) return show(launcher, json);

    std::vector<std::string> operands = createCommand->remaining();
    const bool dashes = parsed < argc;
    if (!dashes && !operands.empty() && operands[0].size() > 1 && operands[0][0] == '-') {
        return fail(UsageError, "create: unknown option " + printable(operands[0]) +
                                    " (see zarvogen create --help)");
    }
    // An option written after OUTPUT would otherwise become the target.
    if (!dashes && operands.size() > 1 && operands[1].size() > 1 && operands[1][0] == '-') {
        return fail(UsageError, "TARGET " + printable(operands[1]) +
                                    " looks like an option: options go before OUTPUT; write ./" +
                                    operands[1] + " for a file of that name");
    }
    operands.insert(operands.end(), afterDashes.begin(), afterDashes.end());
    if (operands.size() < 2) {
        return fail(UsageError, "create needs OUTPUT and TARGET (see zarvogen create --help)");
    }
    request.output = operands[0];
    request.target = operands[1];
    request.args.assign(operands.begin() + 2, operands.end());
    return create(request);
}
