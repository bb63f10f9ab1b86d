// zarvogen: makes launchers for any program and shows what a launcher starts.
#include "main.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "completion.h"
#include "create.h"
#include "createargs.h"
#include "escape.h"
#include "report.h"
#include "show.h"
#include "wrap.h"
#include "zarvo.h"
#include "zarvolib.h"

namespace {

// `text` broken into lines of at most `width` columns between its words.
std::string wrapped(const std::string& text, std::size_t width) {
    std::istringstream words(text);
    std::string out, line;
    for (std::string word; words >> word;) {
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line;
}

// Help wrapped to the terminal's width; CLI11 cannot describe "every word
// after TARGET is verbatim", so create and wrap say their usage themselves.
class Help : public CLI::Formatter {
public:
    explicit Help(std::string usage = "") : m_usage(std::move(usage)), m_width(outputWidth()) {}
    std::string make_usage(const CLI::App* app, std::string name) const override {
        return m_usage.empty() ? Formatter::make_usage(app, name) : "Usage: " + m_usage + "\n";
    }
    std::string make_description(const CLI::App* app) const override {
        return wrapped(app->get_description(), m_width) + "\n";
    }
    std::string make_option_desc(const CLI::Option* option) const override {
        return wrapped(Formatter::make_option_desc(option), text());
    }
    std::string make_subcommand(const CLI::App* sub) const override {
        std::ostringstream out;
        CLI::detail::format_help(out, sub->get_name(), wrapped(sub->get_description(), text()),
                                 column_width_);
        return out.str();
    }

private:
    std::size_t text() const { return m_width > column_width_ + 20 ? m_width - column_width_ : 20; }

    const std::string m_usage;
    const std::size_t m_width;
};

const char CreateText[] =
    "Write a launcher at OUTPUT that starts TARGET with the leading arguments ARG... (verbatim, "
    "also when they begin with -). A relative TARGET is resolved when the launcher runs, "
    "against the launcher's own directory. The operations are applied in the order given; in "
    "their VALUE, DIR, TEXT and ARG, ${ZARVO_DIR} stands for the launcher's own directory and "
    "$$ for $.";
const char WrapText[] =
    "Move PROGRAM aside to .NAME-wrapped beside it (NAME-wrapped.exe on Windows) and put a "
    "launcher of it in its place, with the leading arguments ARG... and the options of create; "
    "the launcher passes on the argv[0] its caller gave (--argv0 and the like override), takes "
    "PROGRAM's mode, owner, group and access list, and all of it happens or none. --amend adds "
    "the options to a wrap's launcher; with --force a wrapped PROGRAM gets a new launcher, or, "
    "where a new program has replaced its launcher, that program is wrapped instead.";
const char UnwrapText[] =
    "Put the program that zarvogen wrap moved aside back at PROGRAM, in place of its launcher, "
    "by one exchange: PROGRAM is never missing, and the program keeps its own file, mode, owner "
    "and access list.";
const char ShowText[] =
    "Print what LAUNCHER starts, in this environment, when given ARG... (after --, those that "
    "begin with -).";

// create's and wrap's options, listed for the help only: parseCreate reads
// their words, every value verbatim, also one that begins with "-". wrap's
// say PROGRAM where create's say OUTPUT.
void listOptions(CLI::App* command, bool wrap) {
    for (const CreateOption& option : createOptions(wrap)) {
        std::string help = option.help;
        if (wrap && option.role == CreateOption::Force) help = "Wrap a wrapped PROGRAM again";
        if (wrap && option.role == CreateOption::Parents) continue;
        if (option.values == 0) {
            command->add_flag(option.name)->description(help);
        } else {
            command->add_option(option.name)
                ->description(help)
                ->expected(1)  // its type names all its values
                ->type_name(option.type);
        }
    }
    command->prefix_command();
}

// create and wrap: their words read verbatim, help through CLI11.
int createOrWrap(CLI::App& app, int argc, char** argv, bool wrapping) {
    CreateRequest request;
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

// The top-level words zarvogen takes before a subcommand.
bool topLevel(const std::string& word) {
    return word == "-h" || word == "--help" || word == "-V" || word == "--version";
}

// Reads a command line of the subcommands that CLI11 reads whole; a status
// where that already ends the run (help, the version, a usage error).
std::optional<int> parse(CLI::App& app, int argc, char** argv) {
    const std::string first = argc > 1 ? argv[1] : "";
    if (!first.empty() && !topLevel(first) && first != "unwrap" && first != "show" &&
        first != "completion") {
        return fail(UsageError,
                    std::string(first[0] == '-' ? "unknown option " : "unknown command ") +
                        printable(first) + " (see zarvogen --help)");
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const CLI::App* given = app.get_subcommands().empty() ? &app : app.get_subcommands()[0];
        return fail(UsageError, (given == &app ? "" : given->get_name() + ": ") + e.what() +
                                    " (see zarvogen " +
                                    (given == &app ? "" : given->get_name() + " ") + "--help)");
    }
    return std::nullopt;
}

}  // namespace

int zarvogenMain(int argc, char** argv) {
    CLI::App app{
        "Makes launchers: small executables that start another program with leading "
        "arguments and environment assignments stored inside them.",
        "zarvogen"};
    app.formatter(std::make_shared<Help>());
    app.set_version_flag("-V,--version",
                         "zarvogen " + ZarvoLib::version +
                             "\nLicensed under the MIT License: free to use, change and share, "
                             "without warranty.",
                         "Print the version and the licence and exit");
    app.require_subcommand(1);
    CLI::App* create = app.add_subcommand("create", CreateText);
    create->formatter(
        std::make_shared<Help>("zarvogen create [OPTION]... [--] OUTPUT TARGET [ARG...]"));
    listOptions(create, false);
    CLI::App* wrap = app.add_subcommand("wrap", WrapText);
    wrap->formatter(std::make_shared<Help>("zarvogen wrap [OPTION]... [--] PROGRAM [ARG...]"));
    listOptions(wrap, true);
    std::string unwrapped, launcher;
    CLI::App* unwrapCommand = app.add_subcommand("unwrap", UnwrapText);
    unwrapCommand->add_option("PROGRAM", unwrapped, "A program that zarvogen wrap wrapped")
        ->required();
    bool json = false, plan = false;
    std::vector<std::string> args;
    CLI::App* showCommand = app.add_subcommand("show", ShowText);
    showCommand->add_flag("--json", json, "Print only the stored description text");
    showCommand->add_flag("--plan", plan,
                          "Print the launch as one JSON object: target, argv, cwd, and env, the "
                          "value each variable the description names ends with (null: removed)");
    showCommand->add_option("LAUNCHER", launcher, "A launcher file")->required();
    showCommand->add_option("ARG", args, "Arguments given to the launcher");

    std::string shell;
    CLI::App* completion = app.add_subcommand(
        "completion", "Print the completion of zarvogen's commands and options for SHELL");
    completion->add_option("SHELL", shell, "bash, zsh or fish")->required();

    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "create" || first == "wrap") return createOrWrap(app, argc, argv, first == "wrap");
    if (const std::optional<int> ended = parse(app, argc, argv)) return *ended;
    if (unwrapCommand->parsed()) return unwrap(unwrapped);
    if (completion->parsed()) return printCompletion(shell);
    if (json && (plan || !args.empty()))
        return fail(UsageError,
                    "show: --json takes neither --plan nor ARG (see zarvogen show --help)");
    return show(launcher, json ? ShowForm::Json : plan ? ShowForm::Plan : ShowForm::Text, args);
}
