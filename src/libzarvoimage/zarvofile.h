#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Positioned reads and writes on a descriptor, for the launcher files.
namespace ZarvoFile {

// Reads up to `size` bytes at `offset`, going on after interruptions and
// short reads; the count read, or -1 with errno set.
long long readAt(int fd, char* data, std::size_t size, std::uint64_t offset);
// Writes all `size` bytes at `offset`; false with errno set.
bool writeAt(int fd, const char* data, std::size_t size, std::uint64_t offset);

// Closes it; false with errno set when what was written may not have reached the file.
bool close(int fd);

// The file's size, or -1 with errno set.
long long sizeOf(int fd);

// Whether the two open files hold the same bytes, read from their starts:
// the check of a copy that is to stand for its original.
bool sameBytes(int a, int b);

// "WHAT 'PATH': " and the text of errno.
std::string failure(const std::string& what, const std::string& path);
// The same with the text of the system's last error: GetLastError's on
// Windows, errno's elsewhere.
std::string systemFailure(const std::string& what, const std::string& path);
std::string quoted(const std::string& path);

}  // namespace ZarvoFile
