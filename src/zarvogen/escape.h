#pragma once

// How the producer shows text it did not write itself: every byte that a
// terminal would act on, and every character that hides or reorders the text
// around it, comes out as an escape, so that what is shown is what is stored.

#include <string>
#include <vector>

// Whether `text` is UTF-8 as JSON text must be: no stray byte, overlong
// form or surrogate.
bool isUtf8(const std::string& text);

// Whether `text` holds such a byte or character, or bytes that are not UTF-8.
bool holdsHiddenText(const std::string& text);

// `text` as a double-quoted literal: quotes and backslashes escaped, bytes
// that do not print as \xHH, hiding characters as \u{XXXX}.
std::string printable(const std::string& text);

// `text` as it stands, but for what does not print, escaped as printable() does.
std::string visible(const std::string& text);

// JSON text with every hiding character, DEL and the C1 controls written as
// \uXXXX, so that it stays the same JSON and reads the same in a terminal.
// `decodes`: the text is known to be JSON, whose only raw control bytes are
// the blanks between its tokens, which are kept. Otherwise every control byte
// is escaped too, and a byte that is not UTF-8 is written as \xHH.
std::string jsonSafe(const std::string& json, bool decodes);

// `text` as a JSON string literal that loses no byte: quotes, backslashes,
// control bytes and hiding characters escaped, and each byte that is not
// UTF-8 written as the lone surrogate \udcXX (XX the byte), as Python's
// surrogateescape error handler reads it back, so that it is told apart
// from a real U+FFFD.
std::string jsonString(const std::string& text);

// One word that a POSIX shell reads back as exactly `word`: bare when it is
// plain, in single quotes when it holds anything else, and as $'...' with
// octal escapes when it holds a control byte or a hiding character, so that
// the line is also safe to print.
std::string shellWord(const std::string& word);
