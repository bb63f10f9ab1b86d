// Rendering a description as one command line by the Windows convention
// (the splitting rules of CommandLineToArgvW).
#include "zarvoformat.h"

#include "zarvodata.h"
#include "zarvolaunch.h"

// One argument as CommandLineToArgvW reads it back, for example:
//   a          ->  a
//   (empty)    ->  ""
//   a b        ->  "a b"
//   a"b        ->  a\"b
//   a\b        ->  a\b       (a backslash before no quote is itself)
//   a\"b       ->  a\\\"b
//   a b\       ->  "a b\\"   (doubled before the closing quote)
std::string ZarvoData::quote(const std::string& arg) const {
    // An empty argument must still be a word of its own, or every later one moves up.
    const bool quoted = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
    std::string out;
    out.reserve(arg.size() + 2);
    if (quoted) out += '"';
    // Backslashes mean something only before a quote, so their count is held
    // until the next byte shows whether they must be doubled.
    std::size_t held = 0;
    for (const char c : arg) {
        if (c == '\\') {
            ++held;
            continue;
        }
        if (c == '"') {
            out.append(2 * held, '\\');
            out += "\\\"";
        } else {
            out.append(held, '\\');
            out += c;
        }
        held = 0;
    }
    out.append(held, '\\');
    if (quoted) {
        out.append(held, '\\');
        out += '"';
    }
    return out;
}

std::string ZarvoData::quoteArgs(std::vector<std::string> args) const {
    std::string out;
    for (const std::string& arg : args) {
        out += ' ';
        out += quote(arg);
    }
    return out;
}

std::string ZarvoData::formatArgs(const std::vector<std::string>& args) const {
    return quoteArgs(m_args) + quoteArgs(args);
}

std::string ZarvoData::formatCommand(const std::vector<std::string>& args) const {
    return quote(makeAbsouteCommand(m_app).string()) + formatArgs(args);
}

// For example: tool.exe stays tool.exe; C:\Program Files\t.exe becomes
// "C:\Program Files\t.exe"; dir x\ becomes "dir x\", its backslash as it is.
std::string ZarvoLib::firstWord(const std::string& argv0) {
    if (!argv0.empty() && argv0.find_first_of(" \t") == std::string::npos) return argv0;
    return '"' + argv0 + '"';
}

std::string ZarvoLib::commandLine(char* const* words) {
    const ZarvoData rules;
    std::string line;
    for (char* const* word = words; *word; ++word) {
        line += word == words ? firstWord(*word) : ' ' + rules.quote(*word);
    }
    return line;
}

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string ZarvoLib::callerText(const std::string& line) {
    std::size_t at = 0;
    for (bool quoted = false; at < line.size() && (quoted || !blank(line[at])); ++at) {
        if (line[at] == '"') quoted = !quoted;
    }
    while (at < line.size() && blank(line[at])) ++at;
    return line.substr(at);
}

bool ZarvoLib::endsInQuote(const std::string& text) {
    bool quoted = false;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t backslashes = 0;
        while (at < text.size() && text[at] == '\\') ++backslashes, ++at;
        if (at == text.size()) break;
        if (text[at] != '"' || backslashes % 2 == 1) {
            ++at;  // a plain character, blanks included, or an escaped quote
        } else if (quoted && at + 1 < text.size() && text[at + 1] == '"') {
            at += 2;  // "" inside quotes: a quote, and still inside
        } else {
            quoted = !quoted;
            ++at;
        }
    }
    return quoted;
}

std::string ZarvoLib::commandLine(char* const* before, const std::string& text,
                                  const std::vector<std::string>& after) {
    const ZarvoData rules;
    std::string line = commandLine(before);
    if (!text.empty()) {
        line += ' ';
        line += text;
        if (!after.empty() && endsInQuote(text)) {
            // The backslashes the text ends in are its own: doubled, they stay
            // backslashes before the quote that closes it.
            const std::size_t last = text.find_last_not_of('\\');
            line.append(text.size() - (last == std::string::npos ? 0 : last + 1), '\\');
            line += '"';
        }
    }
    for (const std::string& word : after) {
        line += ' ';
        line += rules.quote(word);
    }
    return line;
}

std::string ZarvoLib::commandLine(const LaunchPlan& plan, char* const* first, char* const* last,
                                  const std::string* text) {
    // The caller's text goes on as written: re-rendering the words the C
    // runtime split it into would change what a target that reads its raw
    // command line sees ("a&b" unquoted reaches cmd.exe as two commands).
    if (!text) return commandLine(plan.argv(first, last).data());
    std::vector<std::string> words{plan.argv0};
    words.insert(words.end(), plan.leading.begin(), plan.leading.end());
    return commandLine(pointers(words).data(), *text, plan.trailing);
}
