/*
 * Builds the argument list in one left-to-right scan, with the quoting state starting afresh for
 * each argument.
 */
#include "windowsargs.h"

std::vector<std::string> splitWindowsArgs(const std::string& line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    const auto blank = [&](std::size_t at) { return line[at] == ' ' || line[at] == '\t'; };
    while (true) {
        while (i < line.size() && blank(i)) ++i;
        if (i == line.size()) return args;
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || !blank(i))) {
            if (line[i] == '\\') {
                std::size_t n = 0;
                while (i < line.size() && line[i] == '\\') ++n, ++i;
                if (i < line.size() && line[i] == '"') {
                    // Three backslashes and a quote give one backslash and a literal quote; two
                    // and a quote give one backslash and toggle quoting.
                    arg.append(n / 2, '\\');
                    if (n % 2 == 1)
                        arg += '"';
                    else
                        quoted = !quoted;
                    ++i;
                } else {
                    arg.append(n, '\\');
                }
            } else if (line[i] == '"') {
                quoted = !quoted;
                ++i;
            } else {
                arg += line[i++];
            }
        }
        // Pushed even when empty, so a pair of quotes alone yields an empty argument; an unclosed
        // quote runs to the line's end.
        args.push_back(arg);
    }
}
