/*
 * Reads the words of create or wrap into a CreateRequest, driven by one table of options.
 * parseCreate looks up each option, gathers its values, has valuesProblem check them and
 * applyOption store them, and hands the remaining words to takeOperands. Problems travel back as
 * text, with "" for success, and the first one ends the reading. The request is filled as the
 * words are read, so after an error it holds what came before and is not to be used. The same
 * table answers the reverse question, which option and help text belong to an operation.
 */
#include "createargs.h"

#include <algorithm>
#include <iterator>

#include "escape.h"
#include "report.h"
#include "zarvolaunch.h"
#include "zarvomapped.h"

namespace {

// The order matters beyond the help: optionFor and helpFor take the first Op row of a kind, so
// --add-arg must stay before --add-flag, and --append-arg before --append-flag, for messages to
// name them. Rows with the role Op, Each or Flags must have a kind, because valuesProblem and
// applyOption dereference it without a test; the other roles leave it empty.
const CreateOption Options[] = {
    {"--env",
     1,
     CreateOption::Env,
     {},
     "NAME=VALUE",
     "Set NAME to VALUE first, literally; repeatable, in order"},
    {"--set", 2, CreateOption::Op, ZarvoOp::Set, "NAME VALUE", "Set NAME to VALUE"},
    {"--set-default", 2, CreateOption::Op, ZarvoOp::Default, "NAME VALUE",
     "Set NAME to VALUE when it is unset or empty"},
    {"--unset", 1, CreateOption::Op, ZarvoOp::Unset, "NAME", "Remove NAME from the environment"},
    {"--prefix", 3, CreateOption::Op, ZarvoOp::Prefix, "NAME SEP VALUE",
     "Put VALUE and SEP in front of NAME's value"},
    {"--suffix", 3, CreateOption::Op, ZarvoOp::Suffix, "NAME SEP VALUE",
     "Put SEP and VALUE after NAME's value"},
    {"--prefix-each", 3, CreateOption::Each, ZarvoOp::Prefix, "NAME SEP \"V1 V2...\"",
     "--prefix each whitespace-separated value, in order"},
    {"--suffix-each", 3, CreateOption::Each, ZarvoOp::Suffix, "NAME SEP \"V1 V2...\"",
     "--suffix each whitespace-separated value, in order"},
    {"--prefix-unchecked", 3, CreateOption::Op, ZarvoOp::PrefixUnchecked, "NAME SEP VALUE",
     "Put VALUE and SEP in front as given: no check, no move"},
    {"--suffix-unchecked", 3, CreateOption::Op, ZarvoOp::SuffixUnchecked, "NAME SEP VALUE",
     "Put SEP and VALUE after as given: no check, no move"},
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
    {"--add-flag", 1, CreateOption::Op, ZarvoOp::Add, "ARG", "The same as --add-arg"},
    {"--append-flag", 1, CreateOption::Op, ZarvoOp::Append, "ARG", "The same as --append-arg"},
    {"--add-flags", 1, CreateOption::Flags, ZarvoOp::Add, "\"A1 A2...\"",
     "--add-arg each whitespace-separated word (no quoting)"},
    {"--append-flags", 1, CreateOption::Flags, ZarvoOp::Append, "\"A1 A2...\"",
     "--append-arg each whitespace-separated word (no quoting)"},
    {"--template",
     1,
     CreateOption::Template,
     {},
     "FILE",
     "Launcher to copy (default: the installed one)"},
    {"--exec",
     0,
     CreateOption::Exec,
     {},
     "",
     "Become the target (Unix): no second process, no exit line in the log"},
    {"--subreaper", 0, CreateOption::Op, ZarvoOp::Subreaper, "",
     "Adopt and reap the orphans the target leaves (Linux; not with --exec)"},
    {"--gui",
     0,
     CreateOption::Gui,
     {},
     "",
     "Windows: a launcher that opens no console (default: as the target)"},
    {"--console",
     0,
     CreateOption::Console,
     {},
     "",
     "Windows: a console launcher (default: as the target)"},
    {"--force", 0, CreateOption::Force, {}, "", "Replace OUTPUT if it exists"},
    {"--amend",
     0,
     CreateOption::Amend,
     {},
     "",
     "wrap: add the options to the launcher of a wrapped PROGRAM (or wrap it)"},
    {"--parents", 0, CreateOption::Parents, {}, "", "Make OUTPUT's missing directories (also -p)"},
};

// A lone "-" and an empty word are not options, so either one ends the options and counts as an
// operand.
bool looksLikeOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// The words of `text` between runs of ASCII whitespace: nothing is quoted or expanded.
std::vector<std::string> splitWords(const std::string& text) {
    static const char Blanks[] = " \t\n\v\f\r";
    std::vector<std::string> out;
    for (std::size_t at = text.find_first_not_of(Blanks); at != std::string::npos;) {
        // For the last word `end` is npos; the length is then larger than what is left, and substr
        // stops at the end of the text. " a  bc" gives "a" and "bc", and a text of blanks alone
        // gives no words.
        const std::size_t end = text.find_first_of(Blanks, at);
        out.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? end : text.find_first_not_of(Blanks, end);
    }
    return out;
}

// Why the values given to `option` cannot be stored, or "": each must be
// UTF-8, and a variable's name must be one the launcher sets (its setenv
// would skip an empty one or one with '=' silently) and that shows as
// itself (one that hides text could make show display another).
std::string valuesProblem(const std::string& option, const CreateOption& rules,
                          const std::vector<std::string>& values) {
    // These are the roles whose rows have a kind, so the return below also guards the dereference
    // further down. Values of --env and --template leave here unchecked.
    const bool described = rules.role == CreateOption::Op || rules.role == CreateOption::Each ||
                           rules.role == CreateOption::Flags;
    if (!described) return "";
    for (const std::string& value : values) {
        if (!isUtf8(value)) return option + " value " + printable(value) + " is not valid UTF-8";
    }
    // From here on the first value is a variable's name; operations on anything else have no name
    // to check.
    if (!ZarvoOp::namesVariable(*rules.kind)) return "";
    const std::string& name = values[0];
    if (name.empty()) return option + ": the name is empty";
    if (name.find('=') != std::string::npos) {
        return option + " " + printable(name) + ": a name has no '='";
    }
    if (holdsHiddenText(name)) {
        return option + " " + printable(name) +
               ": a name holds a control character or one that hides text";
    }
    // Each value is checked as it is split off; no value must not hide an empty SEP.
    if (rules.role == CreateOption::Each && values[1].empty()) {
        return option + " " + printable(name) + " " + printable(values[1]) + ": SEP is empty";
    }
    return "";
}

// Why a prefix or suffix of `value` cannot be checked, or "".
std::string affixProblem(const std::string& option, const std::vector<std::string>& values,
                         const std::string& value) {
    // Built before the checks since both messages begin with it; printable keeps hidden characters
    // in the values from reaching the terminal raw.
    const std::string what =
        option + " " + printable(values[0]) + " " + printable(values[1]) + " " + printable(value);
    if (values[1].empty()) return what + ": SEP is empty";
    if (!ZarvoOp::wholeElement(values[1], value)) {
        // "--prefix" and "--suffix" are both 8 characters long, so the cut turns --prefix-each as
        // well as --prefix into --prefix-unchecked, the option the message recommends.
        return what + ": an empty VALUE, or one that begins or ends with SEP or holds it twice, " +
               "adds an empty element; " + option.substr(0, 8) + "-unchecked writes it as given";
    }
    return "";
}

// A leading argument that is exactly one of the options was most likely
// meant as one, written after the operands as other wrapper tools take them.
void warnOfOptionWords(const std::vector<std::string>& args, bool dashes, const char* before) {
    // After a "--" the words were marked as operands on purpose, so none of them is questioned.
    if (dashes) return;
    for (const std::string& arg : args) {
        // The whole word must equal a name in the table: --force is noticed, while --env=A=B and
        // -p are not.
        const bool option = std::any_of(std::begin(Options), std::end(Options),
                                        [&](const CreateOption& o) { return arg == o.name; });
        if (!option) continue;
        warn("the leading argument " + printable(arg) +
             " is one of zarvogen's options, which go before " + before +
             "; it is passed to the target as a word (--add-arg passes such a word on purpose)");
        // One warning is enough, however many such words follow.
        return;
    }
}

}  // namespace

std::vector<CreateOption> createOptions(bool wrap) {
    std::vector<CreateOption> options;
    for (const CreateOption& option : Options) {
        // parseCreate and nearest both go through this list, so create treats --amend as unknown
        // and does not suggest it either.
        if (wrap || option.role != CreateOption::Amend) options.push_back(option);
    }
    return options;
}

namespace {

// How many single edits turn `a` into `b`.
std::size_t distance(const std::string& a, const std::string& b) {
    // Keeps a single row of the edit distance table: after round i, row[j] is the distance from
    // the first i characters of `a` to the first j of `b`. The starting row is for an empty `a`,
    // where j insertions are needed.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous round's row[j - 1], which the loop has overwritten by the time row[j]
        // needs it.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            // The three candidates are dropping a character of `a`, inserting one of `b`, and
            // replacing one, which costs nothing when the two are equal.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The option nearest to an unknown `word`, where one is near enough to be
// what was meant; "" otherwise.
std::string nearest(const std::string& word, bool wrap) {
    std::string best;
    // Near enough: a third of the word changed at most.
    std::size_t bestDistance = word.size() / 3 + 1;
    for (const CreateOption& option : createOptions(wrap)) {
        const std::size_t d = distance(word, option.name);
        // The limit is exclusive: "--sett" has 6 characters, so the search starts at 3 and accepts
        // up to 2 edits, and --set is found at 1. "--ste" has 5, starts at 2 and accepts 1;
        // swapped letters count as 2 edits, so --set is not suggested. On a tie the earlier option
        // stays.
        if (d < bestDistance) {
            best = option.name;
            bestDistance = d;
        }
    }
    return best;
}

}  // namespace

// Rows of the role Op alone are looked at, so Prefix gives --prefix and not --prefix-each. A kind
// that has no such row gives "", never null.
const char* optionFor(ZarvoOp::Kind kind) {
    for (const CreateOption& option : Options) {
        if (option.role == CreateOption::Op && option.kind == kind) return option.name;
    }
    return "";
}

// Picks its row by the same test as optionFor, so that the name and the help shown together belong
// to one option.
const char* helpFor(ZarvoOp::Kind kind) {
    for (const CreateOption& option : Options) {
        if (option.role == CreateOption::Op && option.kind == kind) return option.help;
    }
    return "";
}

namespace {

// Puts one option, its values read and checked, into the request.
std::string applyOption(const CreateOption& option, const std::string& word,
                        const std::vector<std::string>& values, const std::string& command,
                        CreateRequest* request) {
    switch (option.role) {
        case CreateOption::Env:
            // Kept apart from the operations, as one NAME=VALUE string in the order given.
            request->assignments.push_back(values[0]);
            break;
        case CreateOption::Template:
            // A later --template replaces an earlier one.
            request->templatePath = values[0];
            break;
        case CreateOption::Force:
            request->force = true;
            break;
        case CreateOption::Exec:
            request->exec = true;
            break;
        case CreateOption::Parents:
            request->parents = true;
            break;
        case CreateOption::Amend:
            request->amend = true;
            break;
        case CreateOption::Gui:
        case CreateOption::Console:
            // A subsystem other than 0 means that one of the two options has been applied already.
            if (request->subsystem != 0)
                return command + ": --gui and --console exclude each other";
            request->subsystem =
                option.role == CreateOption::Gui ? ZarvoMapped::Gui : ZarvoMapped::Console;
            break;
        case CreateOption::Op:
            // A kind that differs from its unchecked form is one that needs the check. It must
            // take three values, NAME SEP VALUE, because values[2] is read here.
            if (ZarvoOp::unchecked(*option.kind) != *option.kind) {
                const std::string problem = affixProblem(word, values, values[2]);
                if (!problem.empty()) return problem;
            }
            // Operations are appended as their options come, so the order on the command line is
            // the order in the request.
            request->ops.push_back(ZarvoOp{*option.kind, values});
            break;
        case CreateOption::Flags: {
            std::vector<std::string> flags = splitWords(values[0]);
            // All the words go into one operation, unlike Each below. A value of blanks alone adds
            // no operation at all.
            if (!flags.empty()) request->ops.push_back(ZarvoOp{*option.kind, std::move(flags)});
            break;
        }
        case CreateOption::Each:
            // Each word becomes an operation of its own: PATH : "/a /b" adds PATH : /a and then
            // PATH : /b. The check runs per word, so a bad second word is reported when the first
            // has already been added; the error makes the caller give up the request.
            for (const std::string& value : splitWords(values[2])) {
                const std::string problem = affixProblem(word, values, value);
                if (!problem.empty()) return problem;
                request->ops.push_back(ZarvoOp{*option.kind, {values[0], values[1], value}});
            }
            break;
    }
    return "";
}

// What follows the options: PROGRAM for wrap, OUTPUT and TARGET for create,
// then the leading arguments.
std::string takeOperands(const std::vector<std::string>& operands, bool dashes, bool wrap,
                         CreateRequest* request) {
    // For wrap the target is left unset here, since PROGRAM fills the place of OUTPUT and
    // everything after it is an argument.
    if (wrap) {
        if (operands.empty()) return "wrap needs PROGRAM (see zarvogen wrap --help)";
        request->output = operands[0];
        request->args.assign(operands.begin() + 1, operands.end());
        // Other wrapper tools take two programs, or options after the program.
        if (operands.size() > 1 && !looksLikeOption(operands[1]) &&
            ZarvoLib::isProgram(operands[1])) {
            // This only warns: the word is already among the arguments and stays there, as a
            // program's name can be a proper argument.
            warn(printable(operands[1]) +
                 " names a program, but wrap takes one PROGRAM: the words after it are its "
                 "leading arguments");
        }
        warnOfOptionWords(request->args, dashes, "PROGRAM");
        return "";
    }
    if (operands.size() < 2) return "create needs OUTPUT and TARGET (see zarvogen create --help)";
    // An option written after OUTPUT would otherwise become the target.
    if (!dashes && looksLikeOption(operands[1])) {
        // A "--" before the operands lifts this refusal, and so does the ./ form, which no longer
        // begins with "-".
        return "TARGET " + printable(operands[1]) +
               " looks like an option: options go before OUTPUT; write ./" + operands[1] +
               " for a file of that name";
    }
    request->output = operands[0];
    request->target = operands[1];
    request->args.assign(operands.begin() + 2, operands.end());
    warnOfOptionWords(request->args, dashes, "OUTPUT");
    return "";
}

}  // namespace

std::string parseCreate(const std::vector<std::string>& words, CreateRequest* request, bool* help,
                        bool wrap) {
    const std::string command = wrap ? "wrap" : "create";
    std::size_t i = 0;
    bool dashes = false;
    while (i < words.size()) {
        // A copy, because -p is rewritten and an attached value is cut off below, while `words`
        // stays as it was given.
        std::string word = words[i];
        // Seen here only where an option may stand. Right after an option that still needs a
        // value, "--" is taken as that value: --add-arg -- adds the argument "--".
        if (word == "--") {
            dashes = true;
            ++i;
            break;
        }
        // Returns before any operand is read, so the caller has to look at `help` before it uses
        // the request. A mistake in an earlier option is still reported first.
        if (word == "-h" || word == "--help") {
            *help = true;
            return "";
        }
        if (!looksLikeOption(word)) break;
        // Rewritten before the lookup, so the table needs no second row and messages say
        // --parents.
        if (word == "-p") word = "--parents";
        // --name=value for an option of one value, as is usual.
        std::vector<std::string> values;
        const std::string::size_type equals = word.find('=');
        // Splits at the first '=' and keeps the others: --env=A=B becomes --env with the value
        // "A=B". "--template=" gives one empty value, which still counts as given.
        if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            values.push_back(word.substr(equals + 1));
            word.erase(equals);
        }
        // `option` points into this copy, so the copy has to live until the option has been
        // applied.
        const std::vector<CreateOption> known = createOptions(wrap);
        const auto option = std::find_if(known.begin(), known.end(),
                                         [&](const CreateOption& o) { return word == o.name; });
        if (option == known.end()) {
            const std::string near = nearest(word, wrap);
            return command + ": unknown option " + printable(word) +
                   (near.empty() ? "" : " (did you mean " + near + "?)") + " (see zarvogen " +
                   command + " --help)";
        }
        // Without this, --set=NAME would take its second value from the next word, and --force=x
        // would drop the x.
        if (!values.empty() && option->values != 1) {
            return command + ": " + word + " takes " + std::to_string(option->values) +
                   " values, not NAME=VALUE";
        }
        // Steps over the option word itself; with an attached value the loop below then takes
        // nothing more.
        ++i;
        while (values.size() < option->values) {
            // Tested before each read, so an option at the end of the line that lacks values is
            // reported instead of reading past the words.
            if (i == words.size()) {
                return command + ": " + word + " needs " + std::to_string(option->values) +
                       " value" + (option->values > 1 ? "s" : "");
            }
            values.push_back(words[i++]);
        }
        // Must come before applyOption, which stores names and values without testing for UTF-8,
        // '=' or hidden characters.
        const std::string problem = valuesProblem(word, *option, values);
        if (!problem.empty()) return problem;
        const std::string applied = applyOption(*option, word, values, command, request);
        if (!applied.empty()) return applied;
    }

    // `i` stands at the first word not used as an option, or at the end, where the range is empty
    // and takeOperands reports what is missing.
    return takeOperands({words.begin() + static_cast<std::ptrdiff_t>(i), words.end()}, dashes, wrap,
                        request);
}
