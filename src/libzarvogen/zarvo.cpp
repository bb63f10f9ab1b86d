#include "zarvo.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>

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
    std::ofstream file(path.string(), std::ios::out | std::ios::app);
    if (!file) {
        const int error = errno;
        std::cerr << "Zarvo: Failed to open log \"" << path.string() << "\" " << std::strerror(error)
                  << "\n"
                  << std::flush;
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

ZarvoLog::ZarvoLog(Type type) : m_type(type), m_buffer(std::make_shared<std::stringstream>()) {}

ZarvoLog::~ZarvoLog() {
    if (m_buffer.use_count() == 1) emit();
}

ZarvoLog& ZarvoLog::log() { return *this << "Zarvogen " << ZarvoLib::version << ": "; }

void ZarvoLog::emit() {
    if (doLog()) *m_buffer << '\n';
    const std::string text = m_buffer->str();
    if (m_type == Error) std::cerr << text;
    if (doLog()) logFile() << text;
}

ZarvoLog& operator<<(ZarvoLog& message, const std::string& text) {
    return message << text.c_str();
}

ZarvoLog& operator<<(ZarvoLog& message, const ZarvoPath& path) { return message << path.string(); }
