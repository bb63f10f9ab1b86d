#include "zarvo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "zarvolib.h"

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

// Opened once; a failed stream stays failed so later messages are dropped
// quietly instead of repeating the complaint.
std::ofstream openLogFile() {
    std::string home = ZarvoLib::getenv(homeVariable());
    if (home.empty()) home = ZarvoLib::getenv(profileVariable());
    const ZarvoPath path = ZarvoPath(home) / ZarvoPath(logFileName());
    // It holds command lines and variable values: for its owner's eyes only.
    ZarvoLib::createPrivateFile(path.string());
    std::ofstream file(path.string(), std::ios::out | std::ios::app);
    if (!file) {
        const int error = errno;
        std::fprintf(stderr, "Zarvo: Failed to open log \"%s\" %s\n", path.string().c_str(),
                     std::strerror(error));
        std::fflush(stderr);
    }
    file << "----------------------------\n";
    return file;
}

std::ofstream& logFile() {
    static std::ofstream _log = openLogFile();
    return _log;
}

}  // namespace

const std::string& ZarvoLib::versionText() {
    static const std::string Version = "0.2.0";
    return Version;
}

bool ZarvoLog::s_loggingEnabled = !ZarvoLib::getenv(logVariable()).empty();

ZarvoLog::ZarvoLog(Type type)
    : m_type(type), m_buffer(std::make_shared<std::optional<std::stringstream>>()) {}

ZarvoLog::~ZarvoLog() {
    if (m_buffer.use_count() == 1) emit();
}

ZarvoLog& ZarvoLog::log() { return *this << "Zarvogen " << ZarvoLib::version << ": "; }

std::stringstream& ZarvoLog::stream() {
    if (!m_buffer->has_value()) m_buffer->emplace();
    return **m_buffer;
}

// Standard error through stdio, not std::cerr: the iostream objects would be
// set up at every start of the launcher, used or not.
void ZarvoLog::emit() {
    // Errors always log, so what does not is a debug message that goes nowhere.
    if (!doLog()) return;
    stream() << '\n';
    const std::string text = stream().str();
    if (m_type == Error) std::fwrite(text.data(), 1, text.size(), stderr);
    logFile() << text;
}

ZarvoLog& operator<<(ZarvoLog& message, const std::string& text) { return message << text.c_str(); }

ZarvoLog& operator<<(ZarvoLog& message, const ZarvoPath& path) { return message << path.string(); }
