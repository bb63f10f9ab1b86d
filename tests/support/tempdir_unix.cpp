#include <limits.h>
#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>

#include "tempdir.h"

test::TempDir::TempDir(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + name + ".XXXXXX";
    if (!::mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
    // Resolved, because a launcher learns its own path with links resolved.
    char real[PATH_MAX];
    if (!::realpath(pattern.c_str(), real)) throw std::runtime_error("realpath failed");
    m_path = real;
}

test::TempDir::~TempDir() {
    const std::string command =
        "chmod -R u+rwx '" + m_path + "' 2>/dev/null; rm -rf '" + m_path + "'";
    if (std::system(command.c_str()) != 0) {
        // Leftovers under $TMPDIR are harmless; a failing test says more.
    }
}
