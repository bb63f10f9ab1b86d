#include "zarvo.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "zarvoenv.h"
#include "zarvolaunch.h"
#include "zarvolib.h"
#include "zarvoself.h"
#include "zarvoutf8.h"

namespace {

const std::string& logVariable() {
    static const std::string Name = "ZARVO_LOG";
    return Name;
}

const std::string& homeVariable() {
    static const std::string Name = "HOME";
    return Name;
}

const std::string& profileVariable() {
    static const std::string Name = "USERPROFILE";
    return Name;
}

const std::string& logFileName() {
    static const std::string Name = ".zarvo.log";
    return Name;
}

constexpr int StandardError = 2;

// The log file of this process, opened at the first message bound for it.
class LogFile {
public:
    // A process with elevated rights keeps no file: its caller chose HOME and
    // could point it at any file the process may write to.
    explicit LogFile(bool elevated) : m_enabled(!elevated) {}
    ~LogFile() { flush(); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // The home is kept as it was, and the path made only when the file is
    // opened: most launches never open it.
    void fixLocation() {
        if (!m_enabled || m_located) return;
        m_located = true;
        m_home = ZarvoLib::getenv(homeVariable());
        if (m_home.empty()) m_home = ZarvoLib::getenv(profileVariable());
    }

    void write(const std::string& text) {
        if (!m_enabled) return;
        if (!m_tried) open();
        if (m_fd < 0) return;
        m_pending += text;
        if (m_direct) writePending();
    }

    void flush() {
        m_direct = true;
        writePending();
    }

private:
    // The log opens the file once. When that fails it says so once, and
    // drops the messages that follow.
    void open() {
        m_tried = true;
        fixLocation();
        // Without an absolute home the launcher keeps no log: a relative one
        // would put it wherever the caller happens to be, an empty one in
        // the root directory.
        if (!ZarvoPath(m_home).is_absolute()) return;
        const std::string path = (ZarvoPath(m_home) / ZarvoPath(logFileName())).string();
        const char* refusal = nullptr;
        m_fd = ZarvoLib::openLogFile(path, &refusal);
        if (m_fd < 0) {
            const char* why = refusal ? refusal : std::strerror(errno);
            ZarvoLib::writeAll(
                StandardError,
                ZarvoLog::escape("Zarvo: Failed to open log \"" + path + "\" " + why) + "\n");
            return;
        }
        m_pending = "----------------------------\n";
    }

    void writePending() {
        if (m_fd < 0 || m_pending.empty()) return;
        ZarvoLib::writeAll(m_fd, m_pending);
        m_pending.clear();
    }

    bool m_enabled;
    bool m_located = false;
    std::string m_home;
    bool m_tried = false;
    bool m_direct = false;
    int m_fd = -1;
    std::string m_pending;
};

const bool s_elevated = ZarvoLib::elevated();

}  // namespace

bool ZarvoLog::s_loggingEnabled = !s_elevated && !ZarvoLib::getenv(logVariable()).empty();

namespace {
LogFile s_file(s_elevated);
}  // namespace

ZarvoLog::ZarvoLog(Type type) : m_type(type), m_buffer(std::make_shared<std::string>()) {}

ZarvoLog::~ZarvoLog() {
    if (m_buffer.use_count() == 1) emit();
}

ZarvoLog& ZarvoLog::log() { return *this << "Zarvogen " << ZarvoLib::version << ": "; }

ZarvoLog& ZarvoLog::append(const char* text) {
    if (doLog()) m_buffer->append(text);
    return *this;
}

ZarvoLog& ZarvoLog::append(char c) {
    if (doLog()) m_buffer->push_back(c);
    return *this;
}

void ZarvoLog::flush() { s_file.flush(); }

void ZarvoLog::fixLocation() { s_file.fixLocation(); }

std::string ZarvoLog::escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto [point, length] = ZarvoUtf8::decode(text, at);
        if (length > 0 && !ZarvoUtf8::hides(point) && !ZarvoUtf8::isSurrogate(point)) {
            out.append(text, at, length);
            at += length;
            continue;
        }
        // Each byte of what is escaped: a stray byte alone, a hiding character all of its own.
        for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) {
            static const char Digits[] = "0123456789abcdef";
            const unsigned char byte = static_cast<unsigned char>(text[at + i]);
            out += "\\x";
            out += Digits[byte >> 4];
            out += Digits[byte & 0xf];
        }
        at += std::max<std::size_t>(length, 1);
    }
    return out;
}

void ZarvoLog::emit() {
    // Errors always log, so what does not is a debug message that goes nowhere.
    if (!doLog()) return;
    const std::string line = escape(*m_buffer) + '\n';
    if (m_type == Error) ZarvoLib::writeAll(StandardError, line);
    s_file.write(line);
}
