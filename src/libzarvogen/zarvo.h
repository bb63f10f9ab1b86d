#pragma once

#include <charconv>
#include <memory>
#include <string>
#include <type_traits>

#include "zarvopath.h"

// One diagnostic message under construction. Copies share the text; the last
// copy to go emits it as one line: errors to standard error and the log file,
// debug messages to the log file only while logging is enabled.
//
// The text is a plain string, not a string stream: a stream would bring the
// whole locale machinery into every launcher copy.
class ZarvoLog {
public:
    enum Type { Debug = 0, Error = 1 };

    explicit ZarvoLog(Type type);
    ZarvoLog(const ZarvoLog& other) = default;
    ZarvoLog& operator=(const ZarvoLog&) = delete;
    ~ZarvoLog();

    bool doLog() const { return s_loggingEnabled || m_type != Debug; }
    ZarvoLog& log();
    Type type() const { return m_type; }

    static bool loggingEnabled() { return s_loggingEnabled; }
    static void setLoggingEnabled(bool enabled) { s_loggingEnabled = enabled; }

    // Until this is called, what is bound for the log file is kept and then
    // written in one piece, so that concurrent launchers never interleave
    // their records; afterwards each message is written as it is made. Call
    // it before anything that may end the process without running static
    // destructors (starting a target that may outlive a killed launcher,
    // dying of a signal).
    static void flush();
    // The log file is the one in the home directory of the environment at
    // the first message bound for it, or at this call if that comes first:
    // made before the launcher changes its own environment, so that a HOME
    // meant for the target never moves the log.
    static void fixLocation();

    // `text` as a log line or standard error may carry it: control
    // characters, those that hide or reorder text (ZarvoUtf8::hides) and
    // bytes that are not UTF-8 as \xNN escapes of their bytes, so that no
    // value can forge a record, move a terminal or read as another; all else
    // as it is.
    static std::string escape(const std::string& text);

    ZarvoLog& append(const char* text);
    ZarvoLog& append(char c);

    template <
        typename Integer,
        std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, char>, int> = 0>
    friend ZarvoLog& operator<<(ZarvoLog& message, Integer value) {
        if (!message.doLog()) return message;
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits - 1, +value).ptr;
        *end = '\0';
        return message.append(digits);
    }

private:
    void emit();

    Type m_type;
    std::shared_ptr<std::string> m_buffer;

    static bool s_loggingEnabled;
};

// Texts stop at their first zero byte, as they do for the target's argv.
inline ZarvoLog& operator<<(ZarvoLog& message, const char* text) { return message.append(text); }
inline ZarvoLog& operator<<(ZarvoLog& message, char c) { return message.append(c); }
inline ZarvoLog& operator<<(ZarvoLog& message, const std::string& text) {
    return message.append(text.c_str());
}
inline ZarvoLog& operator<<(ZarvoLog& message, const ZarvoPath& path) {
    return message << path.string();
}
