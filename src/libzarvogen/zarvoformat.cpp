// Rendering a description as one command line by the Windows convention
// (the splitting rules of CommandLineToArgvW).
#include "zarvodata.h"
#include "zarvolaunch.h"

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

std::string ZarvoLib::commandLine(char* const* words) {
    const ZarvoData rules;
    std::string line;
    for (char* const* word = words; *word; ++word) {
        if (word != words) line += ' ';
        line += rules.quote(*word);
    }
    return line;
}
