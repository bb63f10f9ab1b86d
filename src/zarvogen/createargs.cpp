#include "createargs.h"

#include <algorithm>
#include <iterator>

#include "escape.h"
#include "report.h"

namespace {

const CreateOption Options[] = {
    {"--env", 1, CreateOption::Env, ZarvoOp::Set, "NAME=VALUE",
     "Set NAME to VALUE first, literally; repeatable, in order"},
    {"--set", 2, CreateOption::Op, ZarvoOp::Set, "NAME VALUE", "Set NAME to VALUE"},
    {"--set-default", 2, CreateOption::Op, ZarvoOp::Default, "NAME VALUE",
     "Set NAME to VALUE when it is unset or empty"},
    {"--unset", 1, CreateOption::Op, ZarvoOp::Unset, "NAME", "Remove NAME from the environment"},
    {"--prefix", 3, CreateOption::Op, ZarvoOp::Prefix, "NAME SEP VALUE",
     "Put VALUE and SEP in front of NAME's value"},
    {"--suffix", 3, CreateOption::Op, ZarvoOp::Suffix, "NAME SEP VALUE",
     "Put SEP and VALUE after NAME's value"},
    {"--chdir", 1, CreateOption::Op, ZarvoOp::Chdir, "DIR",
     "Start the target in DIR (relative: to the launcher's directory)"},
    {"--argv0", 1, CreateOption::Op, ZarvoOp::Argv0, "TEXT", "Give the target TEXT as argv[0]"},
    {"--inherit-argv0", 0, CreateOption::Op, ZarvoOp::Argv0Inherit, "",
     "Give the target the launcher's own argv[0], as its caller gave it"},
    {"--resolve-argv0", 0, CreateOption::Op, ZarvoOp::Argv0Resolve, "",
     "The same, found in the caller's PATH when it holds no '/' (Unix)"},
    {"--add-arg", 1, CreateOption::Op, ZarvoOp::Add, "ARG",
     "Add ARG after the leading arguments, before the caller's"},
    {"--append-arg", 1, CreateOption::Op, ZarvoOp::Append, "ARG",
     "Add ARG after the caller's arguments"},
    {"--template", 1, CreateOption::Template, ZarvoOp::Set, "FILE",
     "Launcher to copy (default: the installed one)"},
    {"--exec", 0, CreateOption::Exec, ZarvoOp::Set, "",
     "Become the target (Unix): no second process, no exit line in the log"},
    {"--subreaper", 0, CreateOption::Op, ZarvoOp::Subreaper, "",
     "Adopt and reap the orphans the target leaves (Linux; not with --exec)"},
    {"--force", 0, CreateOption::Force, ZarvoOp::Set, "", "Replace OUTPUT if it exists"},
};

bool looksLikeOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

}  // namespace

std::vector<CreateOption> createOptions() { return {std::begin(Options), std::end(Options)}; }

const char* optionFor(ZarvoOp::Kind kind) {
    for (const CreateOption& option : Options) {
        if (option.role == CreateOption::Op && option.kind == kind) return option.name;
    }
    return "";
}

std::string parseCreate(const std::vector<std::string>& words, CreateRequest* request, bool* help) {
    std::size_t i = 0;
    bool dashes = false;
    while (i < words.size()) {
        std::string word = words[i];
        if (word == "--") {
            dashes = true;
            ++i;
            break;
        }
        if (word == "-h" || word == "--help") {
            *help = true;
            return "";
        }
        if (!looksLikeOption(word)) break;
        // --name=value for an option of one value, as is usual.
        std::vector<std::string> values;
        const std::string::size_type equals = word.find('=');
        if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            values.push_back(word.substr(equals + 1));
            word.erase(equals);
        }
        const auto option = std::find_if(std::begin(Options), std::end(Options),
                                         [&](const CreateOption& o) { return word == o.name; });
        if (option == std::end(Options)) {
            return "create: unknown option " + printable(word) + " (see zarvogen create --help)";
        }
        if (!values.empty() && option->values != 1) {
            return "create: " + word + " takes " + std::to_string(option->values) +
                   " values, not NAME=VALUE";
        }
        ++i;
        while (values.size() < option->values) {
            if (i == words.size()) {
                return "create: " + word + " needs " + std::to_string(option->values) + " value" +
                       (option->values > 1 ? "s" : "");
            }
            values.push_back(words[i++]);
        }
        switch (option->role) {
            case CreateOption::Env:
                request->assignments.push_back(values[0]);
                break;
            case CreateOption::Template:
                request->templatePath = values[0];
                break;
            case CreateOption::Force:
                request->force = true;
                break;
            case CreateOption::Exec:
                request->exec = true;
                break;
            case CreateOption::Op:
                request->ops.push_back(ZarvoOp{option->kind, values});
                break;
        }
    }

    const std::vector<std::string> operands(words.begin() + static_cast<std::ptrdiff_t>(i),
                                            words.end());
    if (operands.size() < 2) return "create needs OUTPUT and TARGET (see zarvogen create --help)";
    // An option written after OUTPUT would otherwise become the target.
    if (!dashes && looksLikeOption(operands[1])) {
        return "TARGET " + printable(operands[1]) +
               " looks like an option: options go before OUTPUT; write ./" + operands[1] +
               " for a file of that name";
    }
    request->output = operands[0];
    request->target = operands[1];
    request->args.assign(operands.begin() + 2, operands.end());
    return "";
}
