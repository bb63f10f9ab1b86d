/*
 * Words errors about paths; failure() reads errno, so call it before anything changes that.
 */
#include "zarvofile.h"

#include <cerrno>
#include <cstring>

std::string ZarvoFile::failure(const std::string& what, const std::string& path) {
    return what + " " + quoted(path) + ": " + std::strerror(errno);
}

std::string ZarvoFile::quoted(const std::string& path) { return "'" + path + "'"; }
