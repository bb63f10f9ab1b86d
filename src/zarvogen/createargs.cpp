#include "createargs.h"

#include <algorithm>
#include <iterator>

#include "report.h"

namespace {

enum class Special { None, Env, Template, Force };

struct Option {
    const char* name;
    std::size_t values;
    Special special;
    ZarvoOp::Kind kind;  // when special is None: the operation it adds
};

const Option Options[] = {
    {"--env", 1, Special::Env, ZarvoOp::Set},
    {"--template", 1, Special::Template, ZarvoOp::Set},
    {"--force", 0, Special::Force, ZarvoOp::Set},
    {"--set", 2, Special::None, ZarvoOp::Set},
    {"--set-default", 2, Special::None, ZarvoOp::Default},
    {"--unset", 1, Special::None, ZarvoOp::Unset},
    {"--prefix", 3, Special::None, ZarvoOp::Prefix},
    {"--suffix", 3, Special::None, ZarvoOp::Suffix},
    {"--chdir", 1, Special::None, ZarvoOp::Chdir},
    {"--argv0", 1, Special::None, ZarvoOp::Argv0},
    {"--add-arg", 1, Special::None, ZarvoOp::Add},
    {"--append-arg", 1, Special::None, ZarvoOp::Append},
};

bool looksLikeOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

}  // namespace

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
                                         [&](const Option& o) { return word == o.name; });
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
        switch (option->special) {
            case Special::Env:
                request->assignments.push_back(values[0]);
                break;
            case Special::Template:
                request->templatePath = values[0];
                break;
            case Special::Force:
                request->force = true;
                break;
            case Special::None:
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
