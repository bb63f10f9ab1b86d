#pragma once

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "zarvopath.h"

// One diagnostic message under construction. Copies share the text; the last
// copy to go emits it as one line: errors to standard error and the log file,
// debug messages to the log file only while logging is enabled.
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

    template <typename T>
    friend ZarvoLog& operator<<(ZarvoLog& message, const T& value) {
        if (message.doLog()) message.stream() << value;
        return message;
    }

private:
    std::stringstream& stream();
    void emit();

    Type m_type;
    // The stream is made on the first text that is really logged: a disabled
    // debug message, the common case, then costs no stream and no locale.
    std::shared_ptr<std::optional<std::stringstream>> m_buffer;

    static bool s_loggingEnabled;
};

// Texts stop at their first zero byte, as they do for the target's argv.
ZarvoLog& operator<<(ZarvoLog& message, const std::string& text);
ZarvoLog& operator<<(ZarvoLog& message, const ZarvoPath& path);
