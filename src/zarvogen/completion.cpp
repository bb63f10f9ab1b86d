#include "completion.h"

#include <iostream>
#include <string>
#include <vector>

#include "createargs.h"
#include "report.h"

namespace {

struct Command {
    const char* name;
    const char* help;
};

const Command Commands[] = {
    {"create", "Write a launcher at OUTPUT that starts TARGET"},
    {"wrap", "Move PROGRAM aside and put a launcher of it in its place"},
    {"unwrap", "Put the program wrap moved aside back"},
    {"show", "Print what a launcher starts"},
};

// show's options, beside create's and wrap's from their table.
const CreateOption ShowOptions[] = {
    {"--json", 0, CreateOption::Force, {}, "", "Print only the stored description text"},
    {"--plan", 0, CreateOption::Force, {}, "", "Print the launch as one JSON object"},
};

std::vector<CreateOption> optionsOf(const std::string& command) {
    if (command == "show") return {std::begin(ShowOptions), std::end(ShowOptions)};
    if (command == "unwrap") return {};
    return createOptions(command == "wrap");
}

std::string names(const std::vector<CreateOption>& options) {
    std::string out = "--help";
    for (const CreateOption& option : options) out += std::string(" ") + option.name;
    return out;
}

// `text` inside single quotes, for any of the three shells.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

void bash() {
    std::cout << "# bash completion for zarvogen, made from its option table\n"
                 "_zarvogen() {\n"
                 "    local cur=${COMP_WORDS[COMP_CWORD]} words\n"
                 "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
                 "        words='create wrap unwrap show --help --version'\n"
                 "    else\n"
                 "        case ${COMP_WORDS[1]} in\n";
    for (const Command& command : Commands) {
        std::cout << "            " << command.name
                  << ") words=" << quoted(names(optionsOf(command.name))) << " ;;\n";
    }
    std::cout << "            *) words= ;;\n"
                 "        esac\n"
                 "        case $cur in\n"
                 "            -*) ;;\n"
                 "            *) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
                 "        esac\n"
                 "    fi\n"
                 "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
                 "}\n"
                 "complete -o filenames -F _zarvogen zarvogen\n";
}

void zsh() {
    std::cout << "#compdef zarvogen\n"
                 "# zsh completion for zarvogen, made from its option table\n"
                 "_zarvogen() {\n"
                 "    local -a commands\n"
                 "    commands=(\n";
    for (const Command& command : Commands) {
        std::cout << "        " << quoted(std::string(command.name) + ":" + command.help) << "\n";
    }
    std::cout << "    )\n"
                 "    if (( CURRENT == 2 )); then\n"
                 "        _describe command commands\n"
                 "        return\n"
                 "    fi\n"
                 "    case $words[2] in\n";
    for (const Command& command : Commands) {
        std::cout << "        " << command.name << ")\n            _arguments -s";
        for (const CreateOption& option : optionsOf(command.name)) {
            std::string help;
            for (const char c : std::string(option.help)) {
                if (c == '[' || c == ']' || c == ':' || c == '\\') help += '\\';
                help += c;
            }
            std::string argument = std::string(option.name) + "[" + help + "]";
            for (std::size_t i = 0; i < option.values; ++i) argument += ":value: ";
            std::cout << " \\\n                " << quoted(argument);
        }
        std::cout << " \\\n                '*:file:_files'\n            ;;\n";
    }
    std::cout << "    esac\n"
                 "}\n"
                 "_zarvogen \"$@\"\n";
}

void fish() {
    std::cout << "# fish completion for zarvogen, made from its option table\n"
                 "complete -c zarvogen -f -n __fish_use_subcommand -l help -d 'Print usage'\n"
                 "complete -c zarvogen -f -n __fish_use_subcommand -l version -d 'Print the "
                 "version'\n";
    for (const Command& command : Commands) {
        std::cout << "complete -c zarvogen -f -n __fish_use_subcommand -a " << command.name
                  << " -d " << quoted(command.help) << "\n";
        for (const CreateOption& option : optionsOf(command.name)) {
            std::cout << "complete -c zarvogen -n '__fish_seen_subcommand_from " << command.name
                      << "' -l " << (option.name + 2) << (option.values ? " -r" : "") << " -d "
                      << quoted(option.help) << "\n";
        }
    }
}

}  // namespace

int printCompletion(const std::string& shell) {
    if (shell == "bash") {
        bash();
    } else if (shell == "zsh") {
        zsh();
    } else if (shell == "fish") {
        fish();
    } else {
        return fail(UsageError, "completion: no completion for \"" + shell +
                                    "\": bash, zsh or fish (see zarvogen completion --help)");
    }
    return Success;
}
