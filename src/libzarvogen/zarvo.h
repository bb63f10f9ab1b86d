#pragma once

#include <charconv>
#include <cstddef>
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

// The version, the failure texts and the log file's own I/O, which the
// launcher and the producer share.
namespace ZarvoLib {

const std::string& versionText();

// Each translation unit holds its own copy, so no unit depends on another
// unit's static initialisation having run first.
static const std::string version = versionText();

// "Zarvo: CALL: reason": how a failed system call is named, `error` being the
// platform's error number (errno; on Windows, GetLastError's code).
std::string failure(const std::string& call, unsigned long error);
// Reports that failure as an error of the launch: the one way a failed call is told.
void reportFailure(const std::string& call, unsigned long error);
// The system's text for such an error number.
std::string errorText(unsigned long error);

// Opens the log file for appending, creating it readable by its owner only.
// The descriptor is never 0, 1 or 2 and is closed on exec, so a target sees
// exactly the descriptors its caller gave; the open never blocks (a FIFO
// without a reader fails). -1 with errno on failure; -1 with `refusal` set
// to NotOwnLogFile for a file that is there but is no log to write to.
int openLogFile(const std::string& path, const char** refusal);
inline constexpr const char* NotOwnLogFile = "not a regular file that this user owns";
// Writes all `size` bytes, at `offset` when one is given (else where the
// file stands, its end for one opened to append), going on after short
// writes and interruptions; false with errno set.
bool writeAll(int fd, const char* data, std::size_t size, long long offset = -1);
// The same for the log, which gives up quietly on an error: there is nowhere
// left to report it.
inline void writeAll(int fd, const std::string& text) { writeAll(fd, text.data(), text.size()); }

}  // namespace ZarvoLib
