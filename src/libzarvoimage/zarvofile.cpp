#include "zarvofile.h"

#include <cerrno>
#include <cstring>

#include "zarvolib.h"

std::string ZarvoFile::failure(const std::string& what, const std::string& path) {
    return what + " " + quoted(path) + ": " + std::strerror(errno);
}

std::string ZarvoFile::quoted(const std::string& path) { return "'" + path + "'"; }

bool ZarvoFile::writeAt(int fd, const char* data, std::size_t size, std::uint64_t offset) {
    return ZarvoLib::writeAll(fd, data, size, static_cast<long long>(offset));
}
